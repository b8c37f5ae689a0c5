#include "integration/service_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/base64.h"

extern char** environ;

namespace service_test {
namespace {

bool waitForSocket(const std::string& path) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int fd = connectTo(path);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<std::string> serviceEnvironment(const std::string& runtime, const std::string& temporary) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("PLOVER_RUNTIME_DIR=") || text.starts_with("TMPDIR=") ||
        text.starts_with("INVOCATION_ID=") || text.starts_with("STATE_DIRECTORY=")) {
      continue;
    }
    variables.emplace_back(text);
  }
  variables.push_back("PLOVER_RUNTIME_DIR=" + runtime);
  variables.push_back("TMPDIR=" + temporary);
  return variables;
}

}  // namespace

int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string serviceProgram() { return KORVATH_SERVICE_PROGRAM; }

ServiceProcess::ServiceProcess(std::string name, std::string core, std::string program) : name_(std::move(name)) {
  // Like /run: everyone may reach the sockets, only the service decides who is served.
  std::filesystem::permissions(runtime_.path(), std::filesystem::perms(0755));
  std::vector<std::string> arguments{program, "-name", name_, "-action", "run"};
  if (!core.empty()) arguments.insert(arguments.end(), {"-core", core});
  std::vector<std::string> variables = serviceEnvironment(runtime_.path(), temporary_.path());
  std::vector<char*> argv, envp;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, runtime_.file("stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, runtime_.file("stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start plover-service: " + std::string(std::strerror(failed)));
  if (!waitForSocket(socket("cmd")) || !waitForSocket(socket("log"))) {
    throw std::runtime_error("plover-service did not listen: " + errorOutput());
  }
}

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) stop(SIGTERM);
}

std::string ServiceProcess::socket(std::string_view kind) const {
  return runtime_.path() + "/" + name_ + "-" + std::string(kind) + ".sock";
}

std::string ServiceProcess::coreLogPath() const { return temporary_.path() + "/" + name_ + "/" + name_ + "_core.log"; }

std::string ServiceProcess::errorOutput() const {
  std::ifstream file(runtime_.file("stderr.txt"));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string ServiceProcess::output() const {
  std::ifstream file(runtime_.file("stdout.txt"));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<pid_t> ServiceProcess::children() const {
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ignored)) {
    std::ifstream list(task.path() / "children");
    for (pid_t child; list >> child;) found.push_back(child);
  }
  return found;
}

int ServiceProcess::stop(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

namespace {

bool sendWhole(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t count = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (count <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

std::string readUntilClosed(int fd) {
  std::string reply;
  char buffer[4096];
  // A guard against a hung test only; the service answers long before it.
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 30000) <= 0) break;
    ssize_t count = ::recv(fd, buffer, sizeof(buffer), 0);
    if (count <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return reply;
}

}  // namespace

std::string exchange(const std::string& socketPath, std::string_view request) {
  int fd = connectTo(socketPath);
  if (fd < 0) return "<connect failed>";
  sendWhole(fd, request);
  return readUntilClosed(fd);
}

std::string exchangeInPieces(const std::string& socketPath, const std::vector<std::string>& pieces) {
  int fd = connectTo(socketPath);
  if (fd < 0) return "<connect failed>";
  for (const std::string& piece : pieces) {
    if (piece.empty()) {
      ::shutdown(fd, SHUT_WR);
      break;
    }
    sendWhole(fd, piece);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return readUntilClosed(fd);
}

std::string startRequest(const std::string& program, std::string_view config) {
  return nlohmann::json{{"cmd", "CoreON"}, {"singboxPath", program}, {"configData", base::encodeBase64(config)}}.dump();
}

namespace {

// The first directory from `directory` up to / that others than root and us
// may write; empty when there is none.
std::string openAncestor(std::filesystem::path directory) {
  for (;; directory = directory.parent_path()) {
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) return directory.string();
    bool closed = (status.st_uid == 0 || status.st_uid == ::geteuid()) && (status.st_mode & 022) == 0;
    if (!closed) return directory.string();
    if (directory == directory.root_path()) return {};
  }
}

std::string copyIntoClosedScratch(const std::filesystem::path& program) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/' || !openAncestor(home).empty()) return {};
  std::string pattern = std::string(home) + "/.korvath-trusted-core-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  static std::string scratch = pattern;
  std::atexit([] { std::filesystem::remove_all(scratch); });
  std::filesystem::permissions(scratch, std::filesystem::perms(0755));
  std::filesystem::path copy = std::filesystem::path(scratch) / program.filename();
  std::error_code error;
  std::filesystem::copy_file(program, copy, error);
  if (error) return {};
  std::filesystem::permissions(copy, std::filesystem::perms(0755));
  return std::filesystem::canonical(copy).string();
}

}  // namespace

std::string trustedCoreProgram() {
  static const std::string program = [] {
    std::filesystem::path built = std::filesystem::canonical(KORVATH_FIXTURE_CORE_PROGRAM);
    if (openAncestor(built.parent_path()).empty()) return built.string();
    return copyIntoClosedScratch(built);
  }();
  return program;
}

std::string untrustedCoreReason() {
  if (!trustedCoreProgram().empty()) return {};
  return "neither the build tree nor HOME is closed to other users (open at " +
         openAncestor(std::filesystem::canonical(KORVATH_FIXTURE_CORE_PROGRAM).parent_path()) +
         "), so the service rightly refuses to run the stand-in core";
}

bool processGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool waitUntilGone(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!processGone(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace service_test
