#include "platform/tcp_probe.h"

#include <gtest/gtest.h>

#include "support/loopback_http_server.h"
#include "support/node_endpoints.h"

namespace {

using namespace std::chrono_literals;
using platform::Deadline;
using testing_support::GreetingServer;
using testing_support::RefusingPort;
using testing_support::SilentServer;
using testing_support::TlsTestServer;
using testing_support::UnansweredPort;

Deadline in(std::chrono::milliseconds limit) { return std::chrono::steady_clock::now() + limit; }

std::string handshakeWith(int port, std::chrono::milliseconds limit = 2s) {
  auto connection = platform::dialTcp(platform::joinHostPort("127.0.0.1", port), in(limit));
  EXPECT_TRUE(connection) << connection.error().message();
  if (!connection) return "no connection";
  auto done = platform::tlsHandshake(*connection, "node.test", in(limit));
  return done ? "ok" : done.error().message();
}

TEST(TcpProbe, JoinHostPortBracketsIpv6) {
  EXPECT_EQ(platform::joinHostPort("1.2.3.4", 53), "1.2.3.4:53");
  EXPECT_EQ(platform::joinHostPort("example.com", 443), "example.com:443");
  EXPECT_EQ(platform::joinHostPort("2001:db8::1", 53), "[2001:db8::1]:53");
}

TEST(TcpProbe, DialFailuresUseGoWording) {
  RefusingPort refused;
  auto refusedResult = platform::dialTcp(platform::joinHostPort("127.0.0.1", refused.port()), in(2s));
  ASSERT_FALSE(refusedResult);
  EXPECT_EQ(refusedResult.error().message(),
            "dial tcp 127.0.0.1:" + std::to_string(refused.port()) + ": connect: Connection refused");

  UnansweredPort unanswered;
  auto timedOut = platform::dialTcp(platform::joinHostPort("127.0.0.1", unanswered.port()), in(300ms));
  ASSERT_FALSE(timedOut);
  EXPECT_NE(timedOut.error().message().find("i/o timeout"), std::string::npos) << timedOut.error().message();

  auto unknown = platform::dialTcp("no-such-host.invalid:443", in(2s));
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message().find("no such host"), std::string::npos);
}

TEST(TcpProbe, HandshakeOutcomes) {
  TlsTestServer tls;
  EXPECT_EQ(handshakeWith(tls.port()), "ok");

  GreetingServer closing;
  SilentServer silent;
  GreetingServer plainHttp("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");

  std::string closed = handshakeWith(closing.port());
  EXPECT_TRUE(closed == "EOF" || closed.find("connection reset") != std::string::npos) << closed;
  EXPECT_NE(handshakeWith(silent.port(), 300ms).find("timeout"), std::string::npos);
  std::string garbage = handshakeWith(plainHttp.port());
  EXPECT_TRUE(garbage.starts_with("tls: ") || garbage == "EOF") << garbage;
}

}  // namespace
