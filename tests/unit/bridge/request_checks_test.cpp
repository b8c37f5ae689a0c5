#include "client/bridge/request_checks.h"

#include <gtest/gtest.h>

namespace {

using client::bridge::comesFromOwnPage;
using client::bridge::pathOf;
using client::bridge::RequestSource;
using client::bridge::tokenFromSubprotocols;

constexpr const char* kAuthority = "127.0.0.1:4321";
constexpr const char* kOrigin = "http://127.0.0.1:4321";

TEST(RequestChecks, AcceptsOnlyOurHostOriginAndReferer) {
  struct Case {
    const char* name;
    RequestSource source;
    bool accepted;
  };
  const Case cases[] = {
      {"tool: host only", {.host = kAuthority}, true},
      {"page: all three", {.host = kAuthority, .origin = kOrigin, .referer = "http://127.0.0.1:4321/#/nodes"}, true},
      {"referer is the origin itself", {.host = kAuthority, .referer = kOrigin}, true},
      {"no host", {}, false},
      {"host without port", {.host = "127.0.0.1"}, false},
      {"rebound name", {.host = "evil.example:4321"}, false},
      {"https origin", {.host = kAuthority, .origin = "https://127.0.0.1:4321"}, false},
      {"origin with a path", {.host = kAuthority, .origin = "http://127.0.0.1:4321/"}, false},
      {"opaque origin", {.host = kAuthority, .origin = "null"}, false},
      {"empty origin", {.host = kAuthority, .origin = ""}, false},
      {"referer of a longer port", {.host = kAuthority, .referer = "http://127.0.0.1:43210/"}, false},
      {"referer of another site", {.host = kAuthority, .referer = "https://evil.example/?u=http://127.0.0.1:4321/"},
       false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(comesFromOwnPage(testCase.source, kAuthority, kOrigin), testCase.accepted) << testCase.name;
  }
}

TEST(RequestChecks, FindsTheTokenAmongTheOfferedSubprotocols) {
  EXPECT_EQ(tokenFromSubprotocols("korvath-bridge, bridge-token.abc123"), "abc123");
  EXPECT_EQ(tokenFromSubprotocols("bridge-token.abc123,korvath-bridge"), "abc123");
  EXPECT_EQ(tokenFromSubprotocols("  bridge-token.abc  "), "abc");
  EXPECT_EQ(tokenFromSubprotocols("bridge-token."), "");
  EXPECT_EQ(tokenFromSubprotocols("korvath-bridge"), std::nullopt);
  EXPECT_EQ(tokenFromSubprotocols("x-bridge-token.abc"), std::nullopt);
  EXPECT_EQ(tokenFromSubprotocols(""), std::nullopt);
}

TEST(RequestChecks, PathLeavesQueryAndFragmentOut) {
  EXPECT_EQ(pathOf("/bridge/main/App/Login?x=1"), "/bridge/main/App/Login");
  EXPECT_EQ(pathOf("/#token=abc"), "/");
  EXPECT_EQ(pathOf("/assets/a.js"), "/assets/a.js");
}

}  // namespace
