#include "service/log_relay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/local_socket.h"

namespace service {
namespace {

std::string_view trimmed(std::string_view text) {
  const char* blanks = " \t\r\n\v\f";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

int openWithRetries(const std::string& path, const RelayTiming& timing, int connection, const std::stop_token& stop) {
  for (int attempt = 0; attempt < timing.openAttempts && !stop.stop_requested(); ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) return fd;
    if (platform::peerHasClosed(connection)) return -1;
    std::this_thread::sleep_for(timing.poll);
  }
  return -1;
}

// The file was removed (the core ended): nothing more will be written.
bool fileRemoved(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) != 0 || status.st_nlink == 0;
}

class Follower {
 public:
  explicit Follower(int connection) : connection_(connection) {}
  bool gone() const { return gone_; }
  void send(std::string_view text) {
    if (!platform::sendAll(connection_, logMessage(text))) gone_ = true;
  }

 private:
  int connection_;
  bool gone_ = false;
};

// Sends every whole line of `pending` and keeps the unfinished rest.
void sendLines(std::string& pending, Follower& follower) {
  std::size_t start = 0;
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    follower.send(std::string_view(pending).substr(start, end + 1 - start));
  }
  pending.erase(0, start);
}

}  // namespace

std::string_view logLevelOf(std::string_view text) {
  if (text.find("FATAL") != std::string_view::npos) return "error";
  if (text.find("WARN") != std::string_view::npos) return "warning";
  return "info";
}

std::string logMessage(std::string_view text) {
  std::string_view message = trimmed(text);
  nlohmann::ordered_json object{{"message", message}, {"status", logLevelOf(message)}, {"type", "log"}};
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void relayLog(int connection, const std::string& logPath, const RelayTiming& timing, std::stop_token stop) {
  int fd = openWithRetries(logPath, timing, connection, stop);
  if (fd < 0) return;
  ::lseek(fd, 0, SEEK_END);
  Follower follower(connection);
  std::string pending;
  char buffer[4096];
  bool readAfterRemoval = false;
  while (!follower.gone() && !stop.stop_requested()) {
    ssize_t count = ::read(fd, buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    if (count > 0) {
      pending.append(buffer, static_cast<std::size_t>(count));
      sendLines(pending, follower);
      continue;
    }
    // End of the file: what part of a line is there goes out now.
    if (!pending.empty()) {
      follower.send(pending);
      pending.clear();
    }
    if (platform::peerHasClosed(connection)) break;
    if (fileRemoved(fd)) {
      // Once more to the end: the core may have written its last lines
      // between the read above and the removal.
      if (readAfterRemoval) break;
      readAfterRemoval = true;
      continue;
    }
    std::this_thread::sleep_for(timing.poll);
  }
  ::close(fd);
}

}  // namespace service
