#include "platform/tcp_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Deadline deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Splits "host:port" / "[v6]:port".
bool splitHostPort(const std::string& address, std::string& host, std::string& port) {
  auto colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return !port.empty();
}

std::string peerName(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (address->sa_family == AF_INET6) {
    auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return fmt::format("[{}]:{}", text, ntohs(v6->sin6_port));
  }
  auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
  inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
  port = ntohs(v4->sin_port);
  return fmt::format("{}:{}", text, port);
}

// Connects one socket without blocking past `deadline`; gives the errno.
int connectOne(const addrinfo* candidate, Deadline deadline, int& fdOut) {
  int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    candidate->ai_protocol);
  if (fd < 0) return errno;
  if (::connect(fd, candidate->ai_addr, candidate->ai_addrlen) == 0) {
    fdOut = fd;
    return 0;
  }
  if (errno != EINPROGRESS) {
    int error = errno;
    ::close(fd);
    return error;
  }
  pollfd waiting{fd, POLLOUT, 0};
  int ready = ::poll(&waiting, 1, millisecondsLeft(deadline));
  if (ready <= 0) {
    ::close(fd);
    return ETIMEDOUT;
  }
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  if (error != 0) {
    ::close(fd);
    return error;
  }
  fdOut = fd;
  return 0;
}

std::string dialFailure(const std::string& address, const std::string& peer, int error) {
  if (error == ETIMEDOUT) return fmt::format("dial tcp {}: i/o timeout", peer.empty() ? address : peer);
  return fmt::format("dial tcp {}: connect: {}", peer.empty() ? address : peer, std::strerror(error));
}

using SslContext = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using SslSession = std::unique_ptr<SSL, decltype(&SSL_free)>;

bool isIpLiteral(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::string sslFailure(SSL* ssl, int result, int savedErrno) {
  int kind = SSL_get_error(ssl, result);
  if (kind == SSL_ERROR_ZERO_RETURN) return "EOF";
  if (kind == SSL_ERROR_SYSCALL) {
    if (ERR_peek_error() == 0 && (result == 0 || savedErrno == 0)) return "EOF";
    if (savedErrno == ECONNRESET) return "read: connection reset by peer";
    return fmt::format("read: {}", std::strerror(savedErrno));
  }
  char text[256] = "handshake failure";
  if (unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, text, sizeof text);
  std::string message = fmt::format("tls: {}", text);
  if (message.find("unexpected eof") != std::string::npos) return "EOF";
  return message;
}

// OpenSSL writes to the socket with write(2): a peer that already closed
// would raise SIGPIPE and end the process. Blocks it on this thread for the
// guard's life and drops one that became pending meanwhile.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
  }
  ~SigpipeGuard() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      timespec none{0, 0};
      sigtimedwait(&pipeOnly_, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t pipeOnly_{};
  sigset_t previous_{};
  bool wasPending_ = false;
};

}  // namespace

std::string joinHostPort(const std::string& host, long long port) {
  if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

TcpConnection::~TcpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<TcpConnection> dialTcp(const std::string& address, Deadline deadline) {
  std::string host, port;
  if (!splitHostPort(address, host, port)) {
    return base::fail(fmt::format("dial tcp {}: address {}: missing port in address", address, address));
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* resolved = nullptr;
  if (int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &resolved); status != 0) {
    return base::fail(fmt::format("dial tcp: lookup {}: no such host", host));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(resolved, &freeaddrinfo);
  std::string lastFailure = fmt::format("dial tcp {}: i/o timeout", address);
  for (const addrinfo* candidate = resolved; candidate; candidate = candidate->ai_next) {
    if (millisecondsLeft(deadline) == 0) break;
    int fd = -1;
    int error = connectOne(candidate, deadline, fd);
    if (error == 0) return TcpConnection(fd);
    lastFailure = dialFailure(address, peerName(candidate->ai_addr), error);
  }
  return base::fail(lastFailure);
}

base::Result<void> tlsHandshake(TcpConnection& connection, const std::string& serverName, Deadline deadline) {
  SslContext context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  if (!context) return base::fail("tls: cannot create context");
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  SslSession ssl(SSL_new(context.get()), &SSL_free);
  if (!ssl || SSL_set_fd(ssl.get(), connection.fd()) != 1) return base::fail("tls: cannot create session");
  if (!serverName.empty() && !isIpLiteral(serverName)) SSL_set_tlsext_host_name(ssl.get(), serverName.c_str());
  SigpipeGuard noSigpipe;
  for (;;) {
    ERR_clear_error();
    errno = 0;
    int result = SSL_connect(ssl.get());
    if (result == 1) return {};
    int saved = errno;
    int kind = SSL_get_error(ssl.get(), result);
    if (kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE) {
      return base::fail(sslFailure(ssl.get(), result, saved));
    }
    pollfd waiting{connection.fd(), static_cast<short>(kind == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    if (::poll(&waiting, 1, millisecondsLeft(deadline)) <= 0) return base::fail("read tcp: i/o timeout");
  }
}

}  // namespace platform
