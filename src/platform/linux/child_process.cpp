#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {
namespace {

// The whole input in an anonymous memory file: the child reads it at its own
// pace and nobody has to feed a pipe.
base::Result<int> memoryFileWith(const std::string& content) {
  int fd = ::memfd_create("standard-input", MFD_CLOEXEC);
  if (fd < 0) return std::unexpected(base::systemError("memfd_create", "standard-input", errno));
  std::size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return std::unexpected(base::systemError("write", "standard-input", error));
    }
    written += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    // A child starts with no blocked signals and default handlers, whatever
    // this process set up for itself.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

void closeIfOpen(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

base::Result<ChildProcess> ChildProcess::launch(const ChildSpec& spec) {
  if (spec.arguments.empty() || spec.arguments.front().empty()) return base::fail("exec: no command");
  const std::string& program = spec.arguments.front();
  auto input = memoryFileWith(spec.standardInput);
  if (!input) return std::unexpected(input.error());
  int errorPipe[2] = {-1, -1};
  if (spec.pipeErrorOutput && ::pipe2(errorPipe, O_CLOEXEC) != 0) {
    int error = errno;
    ::close(*input);
    return std::unexpected(base::systemError("pipe", program, error));
  }
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions_, *input, 0);
  if (!spec.inheritStandardOutput) posix_spawn_file_actions_addopen(&setup.actions_, 1, "/dev/null", O_WRONLY, 0);
  if (spec.pipeErrorOutput) {
    posix_spawn_file_actions_adddup2(&setup.actions_, errorPipe[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions_, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3);

  std::vector<char*> argv;
  for (const std::string& argument : spec.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attributes_, argv.data(), environ);
  ::close(*input);
  closeIfOpen(errorPipe[1]);
  if (spawned != 0) {
    closeIfOpen(errorPipe[0]);
    return std::unexpected(base::systemError("fork/exec", program, spawned));
  }
  return ChildProcess(pid, errorPipe[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      errorOutput_(std::exchange(other.errorOutput_, -1)),
      exited_(other.exited_),
      exitText_(std::move(other.exitText_)) {}

ChildProcess::~ChildProcess() { closeIfOpen(errorOutput_); }

int ChildProcess::takeErrorOutput() { return std::exchange(errorOutput_, -1); }

bool ChildProcess::hasExited() {
  if (exited_ || pid_ <= 0) return true;
  int status = 0;
  pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
  if (reaped == pid_) collected(status);
  if (reaped < 0 && errno == ECHILD) exited_ = true;
  return exited_;
}

bool ChildProcess::waitForExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!hasExited()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

base::Result<void> ChildProcess::sendSignal(int signal) {
  if (hasExited()) return base::fail("os: process already finished");
  if (::kill(pid_, signal) != 0) return std::unexpected(base::systemError("kill", std::to_string(pid_), errno));
  return {};
}

base::Result<void> ChildProcess::kill() {
  if (auto sent = sendSignal(SIGKILL); !sent) return sent;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  collected(status);
  return {};
}

void ChildProcess::collected(int status) {
  exited_ = true;
  if (WIFEXITED(status)) {
    exitText_ = "exit status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    exitText_ = std::string("signal: ") + (WTERMSIG(status) == SIGKILL ? "killed" : ::strsignal(WTERMSIG(status)));
  }
}

}  // namespace platform
