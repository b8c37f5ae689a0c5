#pragma once
// A program that a test starts and watches from outside: its output goes
// to files, and it is stopped (SIGKILL unless told otherwise) and reaped
// when the object goes.
//
//   SpawnedProcess client({.arguments = {program, "--headless"},
//                          .environment = environmentWith({"HOME=" + dir.path()}, {"HOME=", "DISPLAY="}),
//                          .outputFile = dir.file("output.txt")});
//   client.waitForExit(10s);

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// This process's environment without the entries that start with any of
// `dropped` (give "NAME=" to drop one variable), then `added`.
std::vector<std::string> environmentWith(const std::vector<std::string>& added,
                                         std::initializer_list<std::string_view> dropped = {});

class SpawnedProcess {
 public:
  struct Options {
    std::vector<std::string> arguments;   // the program first
    std::vector<std::string> environment;
    std::string outputFile;               // standard output
    std::string errorFile;                // standard error; empty: with the output
    std::string workingDirectory;         // empty: this process's
    int stopSignal = SIGKILL;             // sent when the object goes
  };

  // Throws std::runtime_error when the program cannot be started.
  explicit SpawnedProcess(Options options);
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  // The exit code (128 + signal number when a signal ended it) once the
  // program ends within `limit`; none while it runs on.
  std::optional<int> waitForExit(std::chrono::milliseconds limit);
  bool running();
  void signal(int number);
  pid_t pid() const { return pid_; }
  std::string output() const;
  std::string errors() const;

 private:
  Options options_;
  pid_t pid_ = -1;
};

}  // namespace testing_support
