// The service's life cycle and log socket, with the stand-in core under it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "fixtures/core/core_process.h"
#include "integration/service_support.h"

namespace {

using service_test::connectTo;
using service_test::ServiceProcess;
using service_test::startRequest;

const std::string kStartedReplies =
    R"({"type":"status","status":"connecting","message":"Starting kernel..."})"
    R"({"type":"status","status":"started","message":"kernel started successfully"})";

TEST(ServiceLifecycleTest, StoppingTheServiceKillsItsCore) {
  if (std::string reason = service_test::untrustedCoreReason(); !reason.empty()) GTEST_SKIP() << reason;
  for (int signal : {SIGTERM, SIGINT}) {
    ServiceProcess service("KorvathStopTest");
    ASSERT_EQ(service_test::exchange(service.socket("cmd"), startRequest(service_test::trustedCoreProgram(), "mode: rule\n")),
              kStartedReplies);
    std::vector<pid_t> cores = service.children();
    ASSERT_EQ(cores.size(), 1u);
    EXPECT_EQ(service.stop(signal), 0) << strsignal(signal);
    EXPECT_TRUE(service_test::waitUntilGone(cores.front())) << "the core outlived its service after " << strsignal(signal);
  }
}

// Whether the service closed `fd` (end of stream) within `limit`.
bool closedByService(int fd, std::chrono::milliseconds limit) {
  pollfd waiting{fd, POLLIN, 0};
  if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) return false;
  char byte = 0;
  return ::recv(fd, &byte, 1, 0) <= 0;
}

TEST(ServiceLifecycleTest, StopsCleanlyWithConnectionsOpenAndARequestHalfSent) {
  ServiceProcess service("KorvathBusyStopTest");
  int idle = connectTo(service.socket("cmd"));
  int halfSent = connectTo(service.socket("cmd"));
  int follower = connectTo(service.socket("log"));  // waits for a core log that never comes
  ASSERT_GE(idle, 0);
  ASSERT_GE(halfSent, 0);
  ASSERT_GE(follower, 0);
  std::string part = R"({"cmd":"CoreON","singboxPath":)";
  ASSERT_EQ(::send(halfSent, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
  // The service has taken them all in before it is told to stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(service.stop(SIGTERM), 0) << service.errorOutput();
  for (int fd : {idle, halfSent, follower}) {
    EXPECT_TRUE(closedByService(fd, std::chrono::seconds(5))) << "a connection outlived the service";
    ::close(fd);
  }
}

// A follower of the log socket reading JSON lines.
class LogFollower {
 public:
  explicit LogFollower(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~LogFollower() { ::close(fd_); }
  bool connected() const { return connected_; }

  // The next message; "" once the stream has ended, null when nothing came within `limit`.
  nlohmann::json next(std::chrono::milliseconds limit) {
    for (;;) {
      if (std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        auto message = nlohmann::json::parse(buffer_.substr(0, end));
        buffer_.erase(0, end + 1);
        return message;
      }
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) return nullptr;
      char chunk[4096];
      ssize_t count = ::recv(fd_, chunk, sizeof(chunk), 0);
      if (count <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(count));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

// One proxied connection makes the core log a "[TCP]" line.
void poke(int mixedPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(mixedPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    std::string request = "CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n";
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char answer[256];
    (void)!::recv(fd, answer, sizeof(answer), 0);
  }
  ::close(fd);
}

TEST(ServiceLogSocketTest, RelaysTheCoreLogToEveryFollowerUntilTheCoreStops) {
  if (std::string reason = service_test::untrustedCoreReason(); !reason.empty()) GTEST_SKIP() << reason;
  ServiceProcess service("KorvathLogTest");
  int port = fixture_core::freeLoopbackPort();
  std::string config = "log-level: info\nmixed-port: " + std::to_string(port) + "\n";
  ASSERT_EQ(service_test::exchange(service.socket("cmd"), startRequest(service_test::trustedCoreProgram(), config)), kStartedReplies);
  LogFollower first(service.socket("log"));
  LogFollower second(service.socket("log"));
  ASSERT_TRUE(first.connected() && second.connected());

  for (LogFollower* follower : {&first, &second}) {
    // The relay follows from the moment it opened the file: poke until a line comes.
    bool relayed = false;
    for (int attempt = 0; attempt < 100 && !relayed; ++attempt) {
      poke(port);
      for (auto message = follower->next(std::chrono::milliseconds(100)); message.is_object();
           message = follower->next(std::chrono::milliseconds(100))) {
        EXPECT_EQ(message["type"], "log");
        relayed = relayed || message["message"].get<std::string>().find("[TCP]") != std::string::npos;
      }
    }
    EXPECT_TRUE(relayed) << "no [TCP] line reached a follower";
  }

  ASSERT_NE(service_test::exchange(service.socket("cmd"), R"({"cmd":"CoreOFF"})").find("kernel stopped"), std::string::npos);
  for (LogFollower* follower : {&first, &second}) {
    nlohmann::json message = follower->next(std::chrono::seconds(10));
    while (message.is_object()) message = follower->next(std::chrono::seconds(10));
    EXPECT_EQ(message, "") << "the stream ends once the core has gone";
  }
}

}  // namespace
