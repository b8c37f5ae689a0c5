// Waiting for a started core's controller: polls until it answers, carries
// the secret, ends at once when the core has exited, and reports a
// controller that stays silent or refused.

#include "mihomo/controller_readiness.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/loopback_http_server.h"

namespace {

using testing_support::LoopbackHttpServer;

constexpr std::chrono::milliseconds kShortLimit{300};

TEST(ControllerReadiness, PollsWithTheSecretUntilTheControllerAnswers) {
  LoopbackHttpServer server;
  std::atomic<int> calls = 0;
  server.on("GET", "/version", [&calls](const httplib::Request& request, httplib::Response& response) {
    bool authorised = request.get_header_value("Authorization") == "Bearer s3cret";
    response.status = !authorised ? 401 : ++calls < 3 ? 503 : 200;
    response.set_content(R"({"version":"v1"})", "application/json");
  });
  auto ready = mihomo::waitForController(server.url(""), "s3cret", mihomo::kControllerReadyLimit, nullptr);
  ASSERT_TRUE(ready) << ready.error().message();
  EXPECT_EQ(calls, 3);
}

TEST(ControllerReadiness, WrongSecretIsNotReady) {
  LoopbackHttpServer server;
  server.on("GET", "/version", [](const httplib::Request& request, httplib::Response& response) {
    response.status = request.get_header_value("Authorization") == "Bearer right" ? 200 : 401;
  });
  auto ready = mihomo::waitForController(server.url(""), "wrong", kShortLimit, nullptr);
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().message(), "内核控制器在 300 毫秒内未应答（最后一次: HTTP 401）");
}

TEST(ControllerReadiness, CoreThatEndedStopsTheWaitAtOnce) {
  LoopbackHttpServer server;  // would answer, but the core is already gone
  server.reply("GET", "/version", 200, "{}");
  int checks = 0;
  auto ready = mihomo::waitForController(server.url(""), "", mihomo::kControllerReadyLimit,
                                         [&checks]() -> std::optional<base::Error> {
                                           ++checks;
                                           return base::Error("内核启动后立即退出 (exit status 1)");
                                         });
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().message(), "内核启动后立即退出 (exit status 1)");
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(server.requests().empty());
}

TEST(ControllerReadiness, SilentOrRefusingControllerRunsOutWithTheLastOutcome) {
  testing_support::SilentServer silent;
  testing_support::RefusingPort refusing;
  const std::pair<std::string, const char*> cases[] = {
      {silent.url(""), "deadline exceeded"},
      {refusing.url(""), "connection refused"},
  };
  for (const auto& [url, outcome] : cases) {
    SCOPED_TRACE(url);
    int checks = 0;
    auto ready = mihomo::waitForController(url, "", kShortLimit, [&checks]() -> std::optional<base::Error> {
      ++checks;
      return std::nullopt;
    });
    ASSERT_FALSE(ready);
    EXPECT_TRUE(ready.error().message().starts_with("内核控制器在 300 毫秒内未应答（最后一次: ")) << ready.error().message();
    EXPECT_TRUE(ready.error().contains(outcome)) << ready.error().message();
    EXPECT_GT(checks, 1);  // the core was asked about between the polls
  }
}

}  // namespace
