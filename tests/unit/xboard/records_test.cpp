#include "xboard/records.h"

#include <gtest/gtest.h>

namespace xboard {
namespace {

using nlohmann::json;

TEST(SubscribeInfoFromJsonTest, ReadsEveryKeyAndIgnoresOthers) {
  auto info = subscribeInfoFromJson(json::parse(R"({
    "plan_id": 3, "token": "t", "expired_at": 1700000000, "transfer_enable": 107374182400,
    "u": 12, "d": 34, "email": "ann@example.com", "subscribe_url": "https://s/x",
    "plan_name": "Pro", "plan": {"id": 3, "name": "Pro plan", "price": 10},
    "uuid": "dropped", "alive_ip": 2})"));
  ASSERT_TRUE(info) << info.error().message();
  SubscribeInfo expected;
  expected.PlanID = 3;
  expected.Token = "t";
  expected.ExpiredAt = 1700000000;
  expected.TransferEnable = 107374182400;
  expected.Upload = 12;
  expected.Download = 34;
  expected.Email = "ann@example.com";
  expected.SubscribeURL = "https://s/x";
  expected.PlanName = "Pro";
  expected.Plan = Plan{3, "Pro plan"};
  EXPECT_EQ(*info, expected);
}

TEST(SubscribeInfoFromJsonTest, NullsLeaveFieldsEmpty) {
  auto all = subscribeInfoFromJson(nullptr);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, SubscribeInfo{});

  auto fields = subscribeInfoFromJson(json::parse(R"({"expired_at": null, "plan": null, "email": null, "u": null})"));
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields, SubscribeInfo{});
}

TEST(SubscribeInfoFromJsonTest, KeysMatchIgnoringCaseLikeGo) {
  auto info = subscribeInfoFromJson(json::parse(R"({"EMAIL": "a@b", "Plan_Id": 2})"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Email, "a@b");
  EXPECT_EQ(info->PlanID, 2);
}

TEST(SubscribeInfoFromJsonTest, WrongTypesFailWithGosWords) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"plan_id": "3"})", "json: cannot unmarshal string into Go struct field SubscribeInfo.plan_id of type int"},
      {R"({"u": "12"})", "json: cannot unmarshal string into Go struct field SubscribeInfo.u of type int64"},
      {R"({"expired_at": 1.5})",
       "json: cannot unmarshal number 1.5 into Go struct field SubscribeInfo.expired_at of type int64"},
      {R"({"d": 18446744073709551615})",
       "json: cannot unmarshal number 18446744073709551615 into Go struct field SubscribeInfo.d of type int64"},
      {R"({"email": 5})", "json: cannot unmarshal number 5 into Go struct field SubscribeInfo.email of type string"},
      {R"({"plan": "pro"})", "json: cannot unmarshal string into Go struct field SubscribeInfo.plan of type xboard.Plan"},
      {R"({"plan": {"id": "x"}})", "json: cannot unmarshal string into Go struct field SubscribeInfo.plan.id of type int"},
      {R"([1, 2])", "json: cannot unmarshal array into Go value of type xboard.SubscribeInfo"},
      {R"("text")", "json: cannot unmarshal string into Go value of type xboard.SubscribeInfo"},
  };
  for (const Case& c : cases) {
    auto info = subscribeInfoFromJson(json::parse(c.json));
    ASSERT_FALSE(info) << c.json;
    EXPECT_EQ(info.error().message(), c.message);
  }
}

TEST(RecordJsonTest, SubscribeInfoLeavesOutEmptyPlanFields) {
  SubscribeInfo info;
  EXPECT_EQ(toJson(info), json::parse(R"({"plan_id":0,"token":"","expired_at":null,"transfer_enable":0,
                                          "u":0,"d":0,"email":"","subscribe_url":""})"));
  info.PlanName = "P";
  info.Plan = Plan{1, "N"};
  info.ExpiredAt = 5;
  const json full = toJson(info);
  EXPECT_EQ(full.at("plan_name"), "P");
  EXPECT_EQ(full.at("plan"), json::parse(R"({"id":1,"name":"N"})"));
  EXPECT_EQ(full.at("expired_at"), 5);
}

TEST(RecordJsonTest, PackageInfoHasNullsForNoDateAndNoNodes) {
  PackageInfo package;
  package.PackageName = "默认套餐";
  EXPECT_EQ(toJson(package), json::parse(R"({"package_name":"默认套餐","uuid":"","next_due_date":null,
                                              "transfer_enable":0,"upload":0,"download":0,"nodes":null})"));
  package.NextDueDate = "2024-04-01";
  package.Nodes.push_back(Node{"HK-1", "HK 1", "ss", "h", 443, "aes", "pw", "HK"});
  const json full = toJson(package);
  EXPECT_EQ(full.at("next_due_date"), "2024-04-01");
  EXPECT_EQ(full.at("nodes"), json::parse(R"([{"tag":"HK-1","name":"HK 1","type":"ss","address":"h","port":443,
                                                 "encryption":"aes","uuid":"pw","country":"HK"}])"));
}

TEST(RecordJsonTest, UserInfoUsesThePanelsShortTrafficKeys) {
  UserInfo user{"e", "", 2, std::nullopt, 10, 1, 2};
  EXPECT_EQ(toJson(user), json::parse(R"({"email":"e","uuid":"","plan_id":2,"expired_at":null,
                                           "transfer_enable":10,"u":1,"d":2})"));
}

}  // namespace
}  // namespace xboard
