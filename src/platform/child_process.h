#pragma once
// Programs the client starts and ends: the proxy core above all. A child is
// started without a shell, with its standard input fed from memory, and its
// exit is collected by whoever holds it.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace platform {

struct ChildSpec {
  std::vector<std::string> arguments;  // arguments[0] is the program's path
  std::string standardInput;           // the child reads it up to its end
  bool inheritStandardOutput = false;  // else discarded
  bool pipeErrorOutput = false;        // else discarded; see takeErrorOutput
};

class ChildProcess {
 public:
  // Errors read like "fork/exec PATH: no such file or directory".
  static base::Result<ChildProcess> launch(const ChildSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  int pid() const { return pid_; }
  // The read end of the error-output pipe, handed over once (-1 afterwards
  // or without a pipe); the caller closes it.
  int takeErrorOutput();

  // Collects the exit when it has happened; true once it has.
  bool hasExited();
  // Waits up to `limit` for the exit; true once it has happened.
  bool waitForExit(std::chrono::milliseconds limit);
  // Sends `signal`; fails once the exit has been collected.
  base::Result<void> sendSignal(int signal);
  // SIGKILL and collect the exit; fails when it had already been collected.
  base::Result<void> kill();
  // How a collected exit happened, in Go's words: "exit status 1",
  // "signal: killed"; empty before the exit is collected.
  const std::string& exitText() const { return exitText_; }

 private:
  explicit ChildProcess(int pid, int errorOutput) : pid_(pid), errorOutput_(errorOutput) {}
  int pid_ = -1;
  int errorOutput_ = -1;
  bool exited_ = false;
  std::string exitText_;
  void collected(int status);
};

// Sends SIGKILL to every process of this user (of every user when running as
// root) whose program is named `name`, and to their descendants; never to
// this process. Returns the identifiers signalled.
std::vector<int> killProcessesNamed(std::string_view name);

// Identifiers of the running processes of this user named `name` (zombies,
// which have already ended, are left out).
std::vector<int> findProcessesNamed(std::string_view name);

}  // namespace platform
