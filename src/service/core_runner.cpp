#include "service/core_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <future>

#include <fmt/format.h>

#include "base/base64.h"
#include "platform/core_launch.h"
#include "service/core_command_line.h"
#include "service/pinned_core.h"
#include "service/runtime_paths.h"

namespace service {

struct CoreRunner::Core {
  pid_t pid = 0;
  int logFile = -1;
};

namespace {

// A fresh file (never an old one or something planted in its place).
base::Result<int> createLogFile(const std::string& path) {
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
  if (fd < 0) return std::unexpected(base::systemError("open", path, errno));
  return fd;
}

void writeLine(int fd, const std::string& line) {
  (void)!::write(fd, line.data(), line.size());
  ::fsync(fd);
}

}  // namespace

CoreRunner::CoreRunner(std::string serviceName, TrustRule trust, std::string pinnedCore)
    : serviceName_(std::move(serviceName)), trust_(trust), pinnedCore_(std::move(pinnedCore)) {}

CoreRunner::~CoreRunner() {
  Stop();
  watchers_.clear();  // joins each: a killed core's watcher ends once the core has
}

base::Result<void> CoreRunner::StartWithData(const std::string& requestedProgram, const std::string& base64Data) {
  std::lock_guard lock(mutex_);
  if (current_) return base::fail("kernel is already running");
  std::optional<std::string> input = base::decodeBase64(base64Data);
  if (!input) return base::fail("failed to decode config data: illegal base64 data");
  auto program = coreForRequest(requestedProgram, pinnedCore_, trust_);
  if (!program) return std::unexpected(program.error());
  if (auto work = coreWorkDirectory(serviceName_); !work) {
    return base::fail("failed to create log file: ", work.error());
  }
  auto home = coreHomeDirectory(serviceName_);
  if (!home) return base::fail("failed to create the core's home: ", home.error());
  return launchLocked(*program, dataStartArguments(*program, *home), std::move(input), logPath());
}

base::Result<void> CoreRunner::launchLocked(const std::string& program, std::vector<std::string> arguments,
                                            std::optional<std::string> input, const std::string& logPath) {
  auto logFile = createLogFile(logPath);
  if (!logFile) return base::fail("failed to create log file: ", logFile.error());
  writeLine(*logFile, fmt::format("Executing: {} {}{}\n", program, bracketedArguments(program, arguments),
                                  input ? " (with config data from stdin)" : ""));
  platform::CoreLaunch launch;
  launch.arguments.push_back(program);
  launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
  launch.workingDirectory = std::filesystem::path(program).parent_path().string();
  launch.outputFile = *logFile;
  launch.standardInput = std::move(input);
  // The core is forked by the thread that then waits for it: the kernel
  // kills the core when its creating thread ends (PR_SET_PDEATHSIG), and
  // this thread ends only after the core.
  auto core = std::make_shared<Core>();
  core->logFile = *logFile;
  std::promise<base::Result<pid_t>> launched;
  std::future<base::Result<pid_t>> result = launched.get_future();
  // Watchers of cores that have ended are joined here, so that one service
  // starting many cores keeps no finished threads.
  watchers_.remove_if([](const Watcher& watcher) { return watcher.done.load(); });
  Watcher& watcher = watchers_.emplace_back();
  watcher.thread = std::jthread([this, core, &watcher, launch = std::move(launch),
                                 launched = std::move(launched)]() mutable {
    auto pid = platform::launchCore(launch);
    if (pid) core->pid = *pid;
    bool running = pid.has_value();
    launched.set_value(std::move(pid));
    if (running) watch(core);
    watcher.done = true;  // last: nothing of the runner is used after it
  });
  auto pid = result.get();
  if (!pid) {
    ::close(*logFile);
    return std::unexpected(pid.error());
  }
  current_ = core;
  return {};
}

void CoreRunner::watch(std::shared_ptr<Core> core) {
  platform::waitForCoreEnd(core->pid);
  ::close(core->logFile);
  {
    // A stop removes the file itself; removing it here after a stop could
    // remove the log of a core started since.
    std::lock_guard lock(mutex_);
    if (current_ == core) {
      current_.reset();
      removeLog();
    }
  }
  // Reaped only after the record is cleared, so that a stop never signals
  // a process id the system may have given to someone else.
  platform::reapCore(core->pid);
}

void CoreRunner::Stop() {
  std::lock_guard lock(mutex_);
  if (current_) {
    platform::killCore(current_->pid);
    current_.reset();
  }
  removeLog();
}

void CoreRunner::removeLog() const { ::unlink(logPath().c_str()); }

std::string CoreRunner::logPath() const { return coreLogPath(serviceName_); }

bool CoreRunner::isRunning() const {
  std::lock_guard lock(mutex_);
  return current_ != nullptr;
}

}  // namespace service
