#pragma once
// plover-service as a real process for tests: console mode with its sockets
// and its temporary directory in fresh directories.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace service_test {

std::string serviceProgram();

// The stand-in core at a path the service agrees to run: where the build put
// it when the build tree is closed to other users all the way up, else a copy
// in a closed scratch folder under HOME (removed at exit). Empty when there
// is no such place.
std::string trustedCoreProgram();
// Empty when trustedCoreProgram() has a path; else why not, for GTEST_SKIP.
std::string untrustedCoreReason();

class ServiceProcess {
 public:
  // Starts `plover-service -name NAME -action run -core CORE` (without
  // -core when `core` is empty) and waits for both sockets. `program` is
  // the plover-service to run.
  explicit ServiceProcess(std::string name = "KorvathTestService", std::string core = trustedCoreProgram(),
                          std::string program = serviceProgram());
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  const std::string& name() const { return name_; }
  const std::string& runtimeDirectory() const { return runtime_.path(); }
  std::string socket(std::string_view kind) const;
  std::string coreLogPath() const;
  // The service's temporary directory ($TMPDIR), which holds the core's home.
  const std::string& temporaryDirectory() const { return temporary_.path(); }
  std::string output() const;
  pid_t pid() const { return pid_; }
  std::string errorOutput() const;
  // The service's child processes (the core it runs).
  std::vector<pid_t> children() const;
  // Sends `signal` and waits for the end; the exit status.
  int stop(int signal);

 private:
  std::string name_;
  testing_support::TempDir runtime_;
  testing_support::TempDir temporary_;
  pid_t pid_ = -1;
};

// Connects, writes `request` in one write and keeps the connection open
// (as the client does) until the service closes it; everything it sent.
std::string exchange(const std::string& socketPath, std::string_view request);

// Writes the pieces with a pause after each; an empty piece closes the
// client's writing end. Then reads as exchange does.
std::string exchangeInPieces(const std::string& socketPath, const std::vector<std::string>& pieces);

// A CoreON request with the configuration as standard Base64.
std::string startRequest(const std::string& program, std::string_view config);


// A connection to the Unix socket at `path`, or -1.
int connectTo(const std::string& path);

// Whether a process is gone (ended, or a zombie nobody reaped).
bool processGone(pid_t pid);
// Waits until processGone, at most `limit`.
bool waitUntilGone(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace service_test
