#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace platform {
namespace {

base::Result<sockaddr_un> socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    return base::fail("socket path too long or empty: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

int newSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// Something answers on the socket file: another instance is serving it.
bool someoneListens(const sockaddr_un& address) {
  int probe = newSocket();
  if (probe < 0) return false;
  bool answered = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(probe);
  return answered;
}

base::Result<void> removeStaleSocket(const std::string& path, const sockaddr_un& address) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(base::systemError("lstat", path, errno));
  }
  if (!S_ISSOCK(status.st_mode)) return base::fail("listen unix " + path + ": a file that is not a socket is in the way");
  if (someoneListens(address)) return base::fail("listen unix " + path + ": bind: address already in use");
  if (::unlink(path.c_str()) != 0) return std::unexpected(base::systemError("remove", path, errno));
  return {};
}

}  // namespace

base::Result<int> listenLocalSocket(const std::string& path) {
  auto address = socketAddress(path);
  if (!address) return std::unexpected(address.error());
  if (auto removed = removeStaleSocket(path, *address); !removed) return std::unexpected(removed.error());
  int listener = newSocket();
  if (listener < 0) return std::unexpected(base::systemError("socket", path, errno));
  // Owner-only while it comes up; the umask is process-wide, so listeners
  // are made before the threads that create files start.
  mode_t previousMask = ::umask(0177);
  int bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  ::umask(previousMask);
  if (bound != 0 || ::listen(listener, SOMAXCONN) != 0) {
    int error = errno;
    ::close(listener);
    return std::unexpected(base::systemError("listen unix", path, error));
  }
  if (::chmod(path.c_str(), 0666) != 0) {
    int error = errno;
    ::close(listener);
    return std::unexpected(base::systemError("chmod", path, error));
  }
  return listener;
}

base::Result<int> acceptLocalConnection(int listener) {
  for (;;) {
    int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) return connection;
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return std::unexpected(base::systemError("accept", "unix socket", errno));
  }
}

base::Result<int> connectLocalSocket(const std::string& path, std::chrono::milliseconds timeLimit) {
  auto address = socketAddress(path);
  if (!address) return std::unexpected(address.error());
  auto deadline = std::chrono::steady_clock::now() + timeLimit;
  for (;;) {
    int connection = newSocket();
    if (connection < 0) return std::unexpected(base::systemError("socket", path, errno));
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) return connection;
    int error = errno;
    ::close(connection);
    bool busy = error == EAGAIN || error == EINTR;
    if (!busy) return std::unexpected(base::systemError("dial unix", path, error == ECONNREFUSED ? ECONNREFUSED : error));
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(base::Error("dial unix " + path + ": timeout", ETIMEDOUT));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

base::Result<PeerIdentity> peerIdentity(int connection) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return std::unexpected(base::systemError("getsockopt", "SO_PEERCRED", errno));
  }
  return PeerIdentity{credentials.pid, credentials.uid, credentials.gid};
}

base::Result<void> sendAll(int connection, std::string_view data) {
  while (!data.empty()) {
    ssize_t sent = ::send(connection, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base::systemError("write", "unix socket", errno));
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

base::Result<std::size_t> receiveWithin(int connection, char* buffer, std::size_t capacity,
                                        std::chrono::milliseconds timeLimit) {
  auto deadline = std::chrono::steady_clock::now() + timeLimit;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting{connection, POLLIN, 0};
    int ready = ::poll(&waiting, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(base::systemError("poll", "unix socket", errno));
    if (ready == 0) return std::unexpected(base::Error("read unix socket: timeout", ETIMEDOUT));
    ssize_t received = ::recv(connection, buffer, capacity, 0);
    if (received >= 0) return static_cast<std::size_t>(received);
    if (errno == EINTR || errno == EAGAIN) continue;
    return std::unexpected(base::systemError("read", "unix socket", errno));
  }
}

bool peerHasClosed(int connection) {
  pollfd waiting{connection, POLLIN, 0};
  if (::poll(&waiting, 1, 0) <= 0) return false;
  if (waiting.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  char byte = 0;
  ssize_t peeked = ::recv(connection, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EINTR);
}

}  // namespace platform
