#pragma once
// Loopback stand-ins for proxy nodes, for probes that time a TCP connect
// plus a TLS handshake:
//   TlsTestServer     completes TLS handshakes (fresh self-signed certificate);
//   GreetingServer    writes fixed bytes (maybe none) on accept and closes;
//   UnansweredPort    never completes a connect (a node dropping packets).

#include <atomic>
#include <string>
#include <thread>

namespace testing_support {

class TlsTestServer {
 public:
  TlsTestServer();
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  int port() const { return port_; }
  int handshakes() const { return handshakes_; }

 private:
  void serve();

  int listener_ = -1;
  int port_ = 0;
  void* context_ = nullptr;  // SSL_CTX
  std::atomic<bool> stopping_{false};
  std::atomic<int> handshakes_{0};
  std::thread thread_;
};

class GreetingServer {
 public:
  explicit GreetingServer(std::string greeting = "");
  ~GreetingServer();
  GreetingServer(const GreetingServer&) = delete;
  GreetingServer& operator=(const GreetingServer&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::string greeting_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A loopback port whose accept queue is full, so a connect to it hangs
// until the caller's time limit (a node that drops packets).
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
