#include "client/bridge/listen_address.h"

#include <gtest/gtest.h>

namespace {

using client::bridge::authorityOf;
using client::bridge::parseListenAddress;

TEST(ListenAddress, TakesLoopbackAddressesOnly) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
    const char* authority;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", 8080, "127.0.0.1:8080"},
      {"127.0.0.1:0", "127.0.0.1", 0, "127.0.0.1:0"},
      {"127.1.2.3:65535", "127.1.2.3", 65535, "127.1.2.3:65535"},
      {"localhost:9000", "127.0.0.1", 9000, "127.0.0.1:9000"},
      {"[::1]:9000", "::1", 9000, "[::1]:9000"},
      {"0.0.0.0:8080", nullptr, 0, nullptr},
      {"192.168.1.5:8080", nullptr, 0, nullptr},
      {"[::]:8080", nullptr, 0, nullptr},
      {"example.com:80", nullptr, 0, nullptr},
      {"127.0.0.1", nullptr, 0, nullptr},
      {"127.0.0.1:", nullptr, 0, nullptr},
      {"127.0.0.1:65536", nullptr, 0, nullptr},
      {"127.0.0.1:-1", nullptr, 0, nullptr},
      {"127.0.0.1:80x", nullptr, 0, nullptr},
      {":8080", nullptr, 0, nullptr},
  };
  for (const auto& testCase : cases) {
    auto address = parseListenAddress(testCase.text);
    if (!testCase.host) {
      EXPECT_FALSE(address) << testCase.text;
      continue;
    }
    ASSERT_TRUE(address) << testCase.text << ": " << address.error().message();
    EXPECT_EQ(address->host, testCase.host) << testCase.text;
    EXPECT_EQ(address->port, testCase.port) << testCase.text;
    EXPECT_EQ(authorityOf(*address), testCase.authority) << testCase.text;
  }
}

TEST(ListenAddress, SaysWhyAnAddressIsRefused) {
  EXPECT_EQ(parseListenAddress("0.0.0.0:80").error().message(), "listen host 0.0.0.0 is not a loopback address");
  EXPECT_EQ(parseListenAddress("127.0.0.1:http").error().message(), "invalid port \"http\"");
}

}  // namespace
