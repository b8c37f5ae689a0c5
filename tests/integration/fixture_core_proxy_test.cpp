// The stand-in core's proxy ports, which the system-proxy and connection
// tests send traffic through: HTTP (absolute URI and CONNECT), SOCKS5 and
// the mixed port, all forwarding directly to loopback targets.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "fixture_core_support.h"

namespace fixture_core_test {
namespace {

const std::string kHelloAnswerEnd = "hello from origin";

std::string plainGet(int port) {
  return "GET /hello HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
}

std::string socksConnectRequest(char addressType, const std::string& address, int port) {
  std::string request{0x05, 0x01, 0x00, addressType};
  if (addressType == 0x03) request += static_cast<char>(address.size());
  request += address;
  request += static_cast<char>(port >> 8);
  request += static_cast<char>(port & 0xff);
  return request;
}

class FixtureCoreProxy : public testing::Test {
 protected:
  OriginServer origin;
  RunningCore core;
};

TEST_F(FixtureCoreProxy, HttpPortForwardsAbsoluteUriRequestsInOriginForm) {
  for (int port : {core.ports().http, core.ports().mixed}) {
    httplib::Client client("127.0.0.1", origin.port());
    client.set_proxy("127.0.0.1", port);
    auto answer = client.Get("/hello", {{"Proxy-Connection", "keep-alive"}});
    ASSERT_TRUE(answer) << "through port " << port;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "hello from origin");
  }
  ASSERT_EQ(origin.targets().size(), 2u);
  EXPECT_EQ(origin.targets()[0], "/hello") << "the origin gets a path, not the absolute URI";
  EXPECT_EQ(origin.connectionHeaders()[0], "close");
  EXPECT_TRUE(core.process().waitForOutput(
      "--> 127.0.0.1:" + std::to_string(origin.port()) + " doesn't match any rule using DIRECT"));
}

TEST_F(FixtureCoreProxy, HttpPortOpensConnectTunnels) {
  for (int port : {core.ports().http, core.ports().mixed}) {
    int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    const std::string target = "127.0.0.1:" + std::to_string(origin.port());
    ASSERT_TRUE(sendText(fd, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    EXPECT_EQ(receiveBytes(fd, established.size()), established);
    ASSERT_TRUE(sendText(fd, plainGet(origin.port())));
    std::string answer = receiveAll(fd);
    close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
    EXPECT_TRUE(answer.ends_with(kHelloAnswerEnd)) << answer;
  }
}

TEST_F(FixtureCoreProxy, HttpPortRefusesTargetsBeyondLoopback) {
  int fd = connectLoopback(core.ports().http);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendText(fd, "GET http://192.0.2.1/ HTTP/1.1\r\nHost: 192.0.2.1\r\n\r\n"));
  EXPECT_EQ(receiveAll(fd).rfind("HTTP/1.1 502 Bad Gateway", 0), 0u);
  close(fd);
  fd = connectLoopback(core.ports().http);
  ASSERT_TRUE(sendText(fd, "GET /relative HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(receiveAll(fd).rfind("HTTP/1.1 400 Bad Request", 0), 0u);
  close(fd);
}

TEST_F(FixtureCoreProxy, SocksPortConnectsByIpv4AndDomainName) {
  struct Case {
    const char* label;
    char type;
    std::string address;
  };
  const Case cases[] = {
      {"IPv4", 0x01, std::string{127, 0, 0, 1}},
      {"domain", 0x03, "localhost"},
  };
  for (int port : {core.ports().socks, core.ports().mixed}) {
    for (const Case& entry : cases) {
      int fd = connectLoopback(port);
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(sendText(fd, std::string{0x05, 0x01, 0x00}));
      EXPECT_EQ(receiveBytes(fd, 2), (std::string{0x05, 0x00})) << entry.label;
      ASSERT_TRUE(sendText(fd, socksConnectRequest(entry.type, entry.address, origin.port())));
      std::string reply = receiveBytes(fd, 10);
      ASSERT_EQ(reply.size(), 10u) << entry.label;
      EXPECT_EQ(reply[1], 0x00) << entry.label << ": success";
      ASSERT_TRUE(sendText(fd, plainGet(origin.port())));
      EXPECT_TRUE(receiveAll(fd).ends_with(kHelloAnswerEnd)) << entry.label << " via " << port;
      close(fd);
    }
  }
}

TEST_F(FixtureCoreProxy, SocksPortConnectsByIpv6) {
  // A one-shot server on ::1 that greets and closes.
  int listener = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(listener);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  ASSERT_EQ(listen(listener, 4), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::thread server([listener] {
    int peer = accept(listener, nullptr, nullptr);
    sendText(peer, "hi over v6");
    close(peer);
  });
  int fd = connectLoopback(core.ports().socks);
  ASSERT_TRUE(sendText(fd, std::string{0x05, 0x01, 0x00}));
  EXPECT_EQ(receiveBytes(fd, 2), (std::string{0x05, 0x00}));
  std::string raw(reinterpret_cast<const char*>(&in6addr_loopback), 16);
  ASSERT_TRUE(sendText(fd, socksConnectRequest(0x04, raw, ntohs(address.sin6_port))));
  EXPECT_EQ(receiveBytes(fd, 10).substr(0, 2), (std::string{0x05, 0x00}));
  EXPECT_EQ(receiveAll(fd), "hi over v6");
  close(fd);
  server.join();
  close(listener);
}

TEST_F(FixtureCoreProxy, SocksPortRefusesAuthenticationOnlyClientsAndOtherCommands) {
  int fd = connectLoopback(core.ports().socks);
  ASSERT_TRUE(sendText(fd, std::string{0x05, 0x01, 0x02}));  // username/password only
  EXPECT_EQ(receiveBytes(fd, 2), (std::string{0x05, static_cast<char>(0xff)}));
  EXPECT_EQ(receiveAll(fd), "");
  close(fd);

  fd = connectLoopback(core.ports().socks);
  ASSERT_TRUE(sendText(fd, std::string{0x05, 0x01, 0x00}));
  EXPECT_EQ(receiveBytes(fd, 2), (std::string{0x05, 0x00}));
  std::string associate = socksConnectRequest(0x01, std::string{127, 0, 0, 1}, origin.port());
  associate[1] = 0x03;  // UDP ASSOCIATE
  ASSERT_TRUE(sendText(fd, associate));
  EXPECT_EQ(receiveBytes(fd, 2), (std::string{0x05, 0x07}));
  close(fd);
}

TEST_F(FixtureCoreProxy, SocksConnectToAClosedPortEndsTheConnection) {
  int closedPort = fixture_core::freeLoopbackPort();
  int fd = connectLoopback(core.ports().socks);
  ASSERT_TRUE(sendText(fd, std::string{0x05, 0x01, 0x00}));
  EXPECT_EQ(receiveBytes(fd, 2), (std::string{0x05, 0x00}));
  ASSERT_TRUE(sendText(fd, socksConnectRequest(0x01, std::string{127, 0, 0, 1}, closedPort)));
  // Like the real core: success first, then the failed dial closes the connection.
  EXPECT_EQ(receiveAll(fd).size(), 10u);
  close(fd);
  EXPECT_TRUE(core.process().waitForOutput("level=warning msg=\"[TCP] dial DIRECT"));
}

}  // namespace
}  // namespace fixture_core_test
