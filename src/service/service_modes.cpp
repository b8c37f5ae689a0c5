#include "service/service_modes.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "service/core_runner.h"
#include "service/pipe_server.h"
#include "service/runtime_paths.h"
#include "service/stamped_output.h"

namespace service {
namespace {

sigset_t stopSignals() {
  sigset_t signals;
  ::sigemptyset(&signals);
  ::sigaddset(&signals, SIGTERM);
  ::sigaddset(&signals, SIGINT);
  return signals;
}

// Blocked before any thread starts, so that only the waiting main thread
// takes them; the core gets a clean mask of its own.
void blockStopSignals() {
  sigset_t signals = stopSignals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void waitForStop() {
  sigset_t signals = stopSignals();
  int received = 0;
  while (::sigwait(&signals, &received) != 0) {
  }
}

// Serves the sockets until a stop signal, then ends the core: a root core
// must never outlive its service.
void serveUntilStopped(const std::string& serviceName, const std::string& core) {
  auto socketDirectory = preparedRuntimeDirectory(serviceName);
  if (!socketDirectory) fatal("命令管道监听失败: " + socketDirectory.error().message());
  CoreRunner runner(serviceName, serviceTrustRule(), core);
  PipeServer server(serviceName, runner, defaultPeerCheck(), *socketDirectory);
  server.Start();
  waitForStop();
  server.Stop();  // every connection thread has ended before the runner goes
  runner.Stop();
}

}  // namespace

bool runsUnderSystemd() {
  const char* invocation = std::getenv("INVOCATION_ID");
  return invocation != nullptr && *invocation != '\0' && ::getppid() == 1;
}

void runService(const std::string& serviceName, const std::string& core) {
  blockStopSignals();
  openEventLog(serviceName.c_str());
  reportInfo(fmt::format("Service {} starting", serviceName));
  reportInfo(fmt::format("Core program: {}", core));
  serveUntilStopped(serviceName, core);
  reportInfo(fmt::format("Service {} stopping", serviceName));
  closeEventLog();
  std::fflush(nullptr);
  ::_exit(0);
}

void runConsole(const std::string& serviceName, const std::string& core) {
  blockStopSignals();
  std::printf("Running in console mode as service: %s\n", serviceName.c_str());
  std::printf("Core program: %s\n", core.c_str());
  std::printf("Press Ctrl+C to stop...\n");
  std::fflush(stdout);
  serveUntilStopped(serviceName, core);
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace service
