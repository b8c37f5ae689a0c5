#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "base/log.h"

namespace platform {
namespace {

constexpr std::string_view kKnock = "show\n";
constexpr std::string_view kAnswer = "shown\n";

base::Error systemError(std::string_view what) {
  return base::Error(std::string(what) + ": " + std::strerror(errno));
}

base::Result<sockaddr_un> socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return base::fail("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool peerIsThisUser(int connection) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// Reads until `limit` bytes or the peer closes, waiting at most 2 s in all.
std::string readShort(int connection, std::size_t limit) {
  std::string text;
  char buffer[64];
  pollfd waiting{connection, POLLIN, 0};
  while (text.size() < limit && poll(&waiting, 1, 2000) > 0) {
    const ssize_t got = read(connection, buffer, sizeof(buffer));
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

class SocketGuard : public InstanceGuard {
 public:
  SocketGuard(int listener, std::string path, std::function<void()> onAnotherStart)
      : listener_(listener), path_(std::move(path)), onAnotherStart_(std::move(onAnotherStart)) {
    if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { serve(); });
  }
  ~SocketGuard() override {
    if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
    thread_.join();
    close(listener_);
    unlink(path_.c_str());
    for (int end : wake_) if (end >= 0) close(end);
  }

 private:
  void serve() {
    pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (poll(waiting, 2, -1) >= 0 || errno == EINTR) {
      if (waiting[1].revents) return;
      if (!(waiting[0].revents & POLLIN)) continue;
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      answer(connection);
      close(connection);
    }
  }

  void answer(int connection) {
    if (!peerIsThisUser(connection)) {
      base::log("[main] ⚠️ 拒绝了其他用户的连接 (single instance socket)");
      return;
    }
    if (readShort(connection, kKnock.size()) != kKnock) return;
    onAnotherStart_();
    (void)!write(connection, kAnswer.data(), kAnswer.size());
  }

  int listener_;
  std::string path_;
  std::function<void()> onAnotherStart_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

enum class Knock { answered, nobody, stale };

// An error when the socket belongs to someone else or its listener does not
// answer; stale when a socket file is left but nobody listens on it.
base::Result<Knock> knock(const sockaddr_un& address) {
  const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0) return std::unexpected(systemError("socket"));
  if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const bool stale = errno == ECONNREFUSED;
    close(connection);
    return stale ? Knock::stale : Knock::nobody;
  }
  if (!peerIsThisUser(connection)) {
    close(connection);
    return base::fail(std::string("the instance socket belongs to another user: ") + address.sun_path);
  }
  const bool sent = write(connection, kKnock.data(), kKnock.size()) == static_cast<ssize_t>(kKnock.size());
  const bool answered = sent && readShort(connection, kAnswer.size()) == kAnswer;
  close(connection);
  if (!answered) return base::fail("the running instance did not answer");
  return Knock::answered;
}

base::Result<int> listenAt(const sockaddr_un& address) {
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return std::unexpected(systemError("socket"));
  // Owner-only from the start: the socket appears with these bits.
  const mode_t previous = umask(0177);
  const int bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  umask(previous);
  if (bound != 0 || listen(listener, 8) != 0) {
    auto error = systemError("bind");
    close(listener);
    return std::unexpected(error);
  }
  return listener;
}

}  // namespace

base::Result<InstanceClaim> claimSingleInstance(const std::string& socketPath, std::function<void()> onAnotherStart) {
  auto address = socketAddress(socketPath);
  if (!address) return std::unexpected(address.error());
  // Twice: two starts at the same moment both find nobody; the loser of the
  // bind knocks on the winner.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto knocked = knock(*address);
    if (!knocked) return std::unexpected(knocked.error());
    if (*knocked == Knock::answered) return InstanceClaim{.forwarded = true};
    struct stat status{};
    if (*knocked == Knock::stale && lstat(socketPath.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
        status.st_uid == getuid()) {
      unlink(socketPath.c_str());  // left by an instance that died
    }
    auto listener = listenAt(*address);
    if (listener) {
      return InstanceClaim{.guard = std::make_unique<SocketGuard>(*listener, socketPath, std::move(onAnotherStart))};
    }
    if (attempt == 1) return base::fail("single instance: ", listener.error());
  }
  return base::fail("single instance: no claim");
}

}  // namespace platform
