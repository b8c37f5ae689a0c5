#pragma once
// Shared pieces of the stand-in core's tests: a core started on free ports
// with a controller client, an HTTP origin on loopback, a port that never
// answers, and raw socket helpers for speaking the proxy protocols.

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fixtures/core/core_process.h"

namespace fixture_core_test {

struct CorePorts {
  int http = 0;
  int socks = 0;
  int mixed = 0;
  int controller = 0;
};

CorePorts freePorts();

// A configuration with the ports, the controller and the secret, followed by `extra`.
std::string configYaml(const CorePorts& ports, std::string_view secret, std::string_view extra = "");

// A stand-in core started on free ports; construction waits until it is ready.
class RunningCore {
 public:
  explicit RunningCore(std::string_view extra = "", std::string secret = "s3cret");

  fixture_core::CoreProcess& process() { return *process_; }
  const CorePorts& ports() const { return ports_; }
  const std::string& secret() const { return secret_; }

  // Controller calls with "Authorization: Bearer <secret>".
  httplib::Result get(const std::string& path);
  httplib::Result patch(const std::string& path, const std::string& body);
  httplib::Result put(const std::string& path, const std::string& body);

 private:
  httplib::Headers authorization() const;

  CorePorts ports_;
  std::string secret_;
  std::unique_ptr<fixture_core::CoreProcess> process_;
  httplib::Client client_;
};

// An HTTP server on 127.0.0.1 answering GET /hello with "hello from origin"
// and recording each request's target and Connection header.
class OriginServer {
 public:
  OriginServer();
  ~OriginServer();
  int port() const { return port_; }
  std::vector<std::string> targets() const;
  std::vector<std::string> connectionHeaders() const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<std::string> connectionHeaders_;
};

// A loopback port whose accept queue is full, so a new connection is never
// completed: a target that stays silent, for time-outs of a TCP connect.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

// A blocking TCP connection to 127.0.0.1 (or ::1); -1 when refused.
int connectLoopback(int port, bool ipv6 = false);
bool sendText(int fd, std::string_view text);
// Exactly `count` bytes, or fewer when the peer ends first (2 s limit).
std::string receiveBytes(int fd, std::size_t count);
// Everything until the peer closes (2 s limit).
std::string receiveAll(int fd);

}  // namespace fixture_core_test
