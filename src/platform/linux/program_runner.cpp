#include "platform/linux/program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace platform {
namespace {

std::string programName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Frees the file actions on every path out of runProgram.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

base::Result<int> waitWithin(pid_t pid, const std::string& name, std::chrono::milliseconds timeLimit) {
  auto deadline = std::chrono::steady_clock::now() + timeLimit;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::unexpected(base::systemError("wait", name, errno));
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return std::unexpected(base::Error(fmt::format("{} did not finish within {} ms", name, timeLimit.count())));
}

}  // namespace

std::string findProgramOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string_view::npos) return {};
  std::string_view directories(path);
  while (true) {
    size_t end = directories.find(':');
    std::string_view directory = directories.substr(0, end);
    if (!directory.empty()) {
      std::string candidate = fmt::format("{}/{}", directory, name);
      if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
    }
    if (end == std::string_view::npos) return {};
    directories.remove_prefix(end + 1);
  }
}

base::Result<void> runProgram(const std::vector<std::string>& arguments, std::chrono::milliseconds timeLimit) {
  if (arguments.empty()) return base::fail("no program to run");
  std::string name = programName(arguments.front());
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnActions actions;
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ::posix_spawn_file_actions_addopen(actions.get(), stream, "/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = 0;
  if (int error = ::posix_spawn(&pid, arguments.front().c_str(), actions.get(), nullptr, argv.data(), environ)) {
    return std::unexpected(base::systemError("start", name, error));
  }
  auto status = waitWithin(pid, name, timeLimit);
  if (!status) return std::unexpected(status.error());
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return {};
  if (WIFSIGNALED(*status)) return base::fail(fmt::format("{} was ended by signal {}", name, WTERMSIG(*status)));
  return base::fail(fmt::format("{} exited with status {}", name, WEXITSTATUS(*status)));
}

}  // namespace platform
