#include "platform/core_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The configuration stays in memory (never a file on disk).
base::Result<int> memoryInput(const std::optional<std::string>& bytes) {
  if (!bytes) return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int fd = ::memfd_create("core-config", MFD_CLOEXEC);
  if (fd < 0) return std::unexpected(base::systemError("memfd_create", "core-config", errno));
  std::size_t written = 0;
  while (written < bytes->size()) {
    ssize_t count = ::write(fd, bytes->data() + written, bytes->size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      int error = errno;
      ::close(fd);
      return std::unexpected(base::systemError("write", "core-config", error));
    }
    written += static_cast<std::size_t>(count);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// Between fork and exec only async-signal-safe calls; the errno of a failed
// step goes back through the close-on-exec pipe.
[[noreturn]] void becomeCore(char* const* argv, const char* directory, int input, int output, int report) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGXFSZ, SIG_DFL);  // the client ignores it for its own saves
  int error = 0;
  if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0 ||
      ::chdir(directory) != 0) {
    error = errno;
  } else {
    ::execve(argv[0], argv, environ);
    error = errno;
  }
  (void)!::write(report, &error, sizeof(error));
  ::_exit(127);
}

}  // namespace

base::Result<pid_t> launchCore(const CoreLaunch& launch) {
  if (launch.arguments.empty()) return base::fail("no program to run");
  const std::string& program = launch.arguments.front();
  auto inputFd = memoryInput(launch.standardInput);
  if (!inputFd) return std::unexpected(inputFd.error());
  Descriptor input(*inputFd);
  int reportPipe[2];
  if (::pipe2(reportPipe, O_CLOEXEC) != 0) return std::unexpected(base::systemError("fork/exec", program, errno));
  Descriptor reportRead(reportPipe[0]);
  std::vector<char*> argv;
  for (const std::string& argument : launch.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) becomeCore(argv.data(), launch.workingDirectory.c_str(), input.get(), launch.outputFile, reportPipe[1]);
  int forkError = errno;
  ::close(reportPipe[1]);
  if (pid < 0) return std::unexpected(base::systemError("fork/exec", program, forkError));

  int execError = 0;
  ssize_t got = 0;
  do {
    got = ::read(reportRead.get(), &execError, sizeof(execError));
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof(execError))) {
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(base::systemError("fork/exec", program, execError));
  }
  return pid;
}

void waitForCoreEnd(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

void reapCore(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void killCore(pid_t pid) {
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

}  // namespace platform
