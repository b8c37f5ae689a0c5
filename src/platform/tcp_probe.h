#pragma once
// Direct reachability probes of a node: a TCP connect within a time limit,
// then optionally a TLS client handshake. Error texts follow Go's net
// package ("dial tcp HOST:PORT: connect: connection refused", "... i/o
// timeout", "EOF", "... connection reset by peer") because callers classify
// outcomes by those words.

#include <chrono>
#include <string>

#include "base/error.h"

namespace platform {

// "host:port", or "[host]:port" when the host contains a colon (IPv6).
std::string joinHostPort(const std::string& host, long long port);

class TcpConnection {
 public:
  explicit TcpConnection(int fd) : fd_(fd) {}
  ~TcpConnection();
  TcpConnection(TcpConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TcpConnection& operator=(TcpConnection&&) = delete;
  TcpConnection(const TcpConnection&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

using Deadline = std::chrono::steady_clock::time_point;

// Connects to "host:port" (each resolved address in turn) before `deadline`.
base::Result<TcpConnection> dialTcp(const std::string& address, Deadline deadline);

// A TLS client handshake over `connection` with SNI `serverName`, accepting
// any certificate; nothing is sent after it.
base::Result<void> tlsHandshake(TcpConnection& connection, const std::string& serverName, Deadline deadline);

}  // namespace platform
