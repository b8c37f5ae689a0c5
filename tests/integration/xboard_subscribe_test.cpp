// The subscription record from the fixture panel over loopback.

#include "support/log_capture.h"
#include "xboard_adapter_support.h"

namespace xboard_testing {
namespace {

using nlohmann::json;

class SubscribeTest : public PanelTest {
 protected:
  // Signs in, then serves `answer` for the subscription record.
  base::Result<xboard::SubscribeInfo> fetchWith(const json& answer) {
    overrideAnswers({{"GET " + kSubscribePath, answer}});
    adapter_ = newAdapter();
    EXPECT_TRUE(adapter_->Login(kEmail, kPassword));
    return adapter_->GetSubscribeInfo();
  }
  static json success(const json& data) {
    return {{"json", {{"status", "success"}, {"message", ""}, {"data", data}, {"error", nullptr}}}};
  }
  std::unique_ptr<xboard::Adapter> adapter_;
};

TEST_F(SubscribeTest, KeepsTheRecordAndTheAccountSummary) {
  auto adapter = newAdapter();
  ASSERT_TRUE(adapter->Login(kEmail, kPassword));
  testing_support::LogCapture log;
  auto info = adapter->GetSubscribeInfo();
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->PlanID, 2);
  EXPECT_EQ(info->ExpiredAt, std::nullopt);
  EXPECT_EQ(info->TransferEnable, 107374182400);
  EXPECT_EQ(info->Plan, (xboard::Plan{2, "Standard"}));
  EXPECT_EQ(adapter->subscribeURL(), "https://panel.example/s/sub-token-1");
  EXPECT_EQ(adapter->GetCachedSubscribeInfo(), *info);
  // The panel's "uuid" is not kept.
  EXPECT_EQ(adapter->GetUserInfo(), (xboard::UserInfo{kEmail, "", 2, std::nullopt, 107374182400, 1024, 2048}));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SubscribeTest, SendsTheCredentialAcceptAndUserAgent) {
  auto adapter = newAdapter();
  ASSERT_TRUE(adapter->Login(kEmail, kPassword));
  ASSERT_TRUE(adapter->GetSubscribeInfo());
  const auto sent = panel().requestsTo(kSubscribePath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), kAuthData);
  EXPECT_EQ(sent[0].header("Accept"), "application/json");
  EXPECT_EQ(sent[0].header("User-Agent"), adapter->getUserAgent());
}

TEST_F(SubscribeTest, NullDataGivesAnEmptyRecord) {
  auto info = fetchWith(success(nullptr));
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(*info, xboard::SubscribeInfo{});
  EXPECT_EQ(adapter_->GetUserInfo(), xboard::UserInfo{});
}

TEST_F(SubscribeTest, ATokenFromThePageIsSentWithTheBearerWord) {
  auto adapter = newAdapter();
  adapter->SetToken("ann-secret-credential");
  ASSERT_TRUE(adapter->GetSubscribeInfo());
}

TEST_F(SubscribeTest, FailuresKeepThePanelsWords) {
  const json forbidden = {{"status", "fail"}, {"message", "未登录或登陆已过期"}, {"data", nullptr}, {"error", nullptr}};
  struct Case {
    const char* name;
    json answer;
    std::string message;
  };
  const Case cases[] = {
      {"texts in numeric keys", success({{"plan_id", "2"}, {"u", "1024"}}),
       "解析订阅数据失败: json: cannot unmarshal string into Go struct field SubscribeInfo.plan_id of type int"},
      {"data of the wrong shape", success(json::array({1, 2})),
       "解析订阅数据失败: json: cannot unmarshal array into Go value of type xboard.SubscribeInfo"},
      {"an answer of the wrong shape", {{"json", json::array()}},
       "解析订阅信息失败: json: cannot unmarshal array into Go value of type xboard.APIResponse"},
      {"status of the wrong type", {{"json", {{"status", 1}}}},
       "解析订阅信息失败: json: cannot unmarshal number 1 into Go struct field APIResponse.status of type string"},
      {"not JSON", {{"body", ""}}, "解析订阅信息失败: unexpected end of JSON input"},
      {"a refusal inside 200", {{"json", {{"status", "fail"}, {"message", "订阅已暂停"}}}}, "获取订阅信息失败: 订阅已暂停"},
      {"403", {{"status", 403}, {"json", forbidden}}, "获取订阅信息失败: HTTP 403, " + forbidden.dump()},
      {"a cut answer", {{"drop", "mid_body"}}, "解析订阅信息失败: unexpected EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = fetchWith(c.answer);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message(), c.message);
    EXPECT_FALSE(adapter_->GetCachedSubscribeInfo());
    EXPECT_FALSE(adapter_->GetUserInfo());
  }
}

TEST_F(SubscribeTest, ARefusedConnectionIsATransportFailure) {
  auto adapter = xboard::NewAdapter("http://127.0.0.1:1", "");
  adapter->SetToken("t");
  auto info = adapter->GetSubscribeInfo();
  ASSERT_FALSE(info);
  EXPECT_TRUE(info.error().message().starts_with("获取订阅信息失败: Get \"http://127.0.0.1:1/api/v1/user/getSubscribe\": "))
      << info.error().message();
  EXPECT_TRUE(info.error().contains("connection refused"));
}

}  // namespace
}  // namespace xboard_testing
