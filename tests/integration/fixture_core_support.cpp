#include "fixture_core_support.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace fixture_core_test {

CorePorts freePorts() {
  return {fixture_core::freeLoopbackPort(), fixture_core::freeLoopbackPort(),
          fixture_core::freeLoopbackPort(), fixture_core::freeLoopbackPort()};
}

std::string configYaml(const CorePorts& ports, std::string_view secret, std::string_view extra) {
  return fmt::format(
      "port: {}\nsocks-port: {}\nmixed-port: {}\nallow-lan: false\nmode: rule\nlog-level: info\n"
      "external-controller: 127.0.0.1:{}\nsecret: \"{}\"\n{}",
      ports.http, ports.socks, ports.mixed, ports.controller, secret, extra);
}

RunningCore::RunningCore(std::string_view extra, std::string secret)
    : ports_(freePorts()), secret_(std::move(secret)), client_("127.0.0.1", ports_.controller) {
  process_ = std::make_unique<fixture_core::CoreProcess>(
      fixture_core::CoreProcess::Options{.config = configYaml(ports_, secret_, extra)});
  if (!process_->waitForOutput("Initial configuration complete")) {
    throw std::runtime_error("the stand-in core did not start: " + process_->errorOutput());
  }
  client_.set_read_timeout(10, 0);
}

httplib::Headers RunningCore::authorization() const { return {{"Authorization", "Bearer " + secret_}}; }

httplib::Result RunningCore::get(const std::string& path) { return client_.Get(path.c_str(), authorization()); }

httplib::Result RunningCore::patch(const std::string& path, const std::string& body) {
  return client_.Patch(path.c_str(), authorization(), body, "application/json");
}

httplib::Result RunningCore::put(const std::string& path, const std::string& body) {
  return client_.Put(path.c_str(), authorization(), body, "application/json");
}

OriginServer::OriginServer() {
  server_.Get("/hello", [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    targets_.push_back(request.target);
    connectionHeaders_.push_back(request.get_header_value("Connection"));
    response.set_content("hello from origin", "text/plain");
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

OriginServer::~OriginServer() {
  server_.stop();
  thread_.join();
}

std::vector<std::string> OriginServer::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

std::vector<std::string> OriginServer::connectionHeaders() const {
  std::lock_guard lock(mutex_);
  return connectionHeaders_;
}

UnansweredPort::UnansweredPort() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Backlog 0 holds one pending connection; the filler takes it.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 0) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot set up an unanswered port");
  }
  port_ = ntohs(address.sin_port);
  filler_ = connectLoopback(port_);
}

UnansweredPort::~UnansweredPort() {
  close(filler_);
  close(listener_);
}

int connectLoopback(int port, bool ipv6) {
  int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int result;
  if (ipv6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (result != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool sendText(int fd, std::string_view text) {
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

std::string receiveBytes(int fd, std::size_t count) {
  std::string data(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    ssize_t got = recv(fd, data.data() + filled, count - filled, 0);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  data.resize(filled);
  return data;
}

std::string receiveAll(int fd) {
  std::string data;
  char buffer[4096];
  while (true) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return data;
    data.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace fixture_core_test
