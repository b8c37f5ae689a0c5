// The fixture panel's support tickets, with support's answers given through
// the control API.

#include "fixture_portal_support.h"

namespace {

using portal_testing::baseScenario;
using portal_testing::json;
using portal_testing::kAnn;
using portal_testing::kBob;
using portal_testing::PortalTest;

class PortalTicketTest : public PortalTest {};

TEST_F(PortalTicketTest, AConversationWithSupport) {
  ASSERT_EQ(post("user/ticket/save", {{"subject", "Slow"}, {"level", 1}, {"message", "HK is slow tonight"}}).data(), true);
  json list = get("user/ticket/fetch").data();
  ASSERT_EQ(list.size(), 1u);
  const int id = list[0].at("id");
  EXPECT_EQ(list[0].at("message"), nullptr);
  EXPECT_EQ(list[0].at("reply_status"), 0);
  EXPECT_EQ(list[0].at("status"), 0);
  EXPECT_EQ(list[0].at("level"), 1);
  EXPECT_EQ(list[0].at("user_id"), 1);

  panel().replyToTicket(id, "Try JP for now");
  EXPECT_EQ(get("user/ticket/fetch").data()[0].at("reply_status"), 1);
  ASSERT_EQ(post("user/ticket/reply", {{"id", id}, {"message", "JP works"}}).data(), true);

  const json ticket = get("user/ticket/fetch?id=" + std::to_string(id)).data();
  EXPECT_EQ(ticket.at("reply_status"), 0);
  ASSERT_EQ(ticket.at("message").size(), 3u);
  EXPECT_EQ(ticket.at("message")[0].at("message"), "HK is slow tonight");
  EXPECT_EQ(ticket.at("message")[0].at("is_me"), true);
  EXPECT_EQ(ticket.at("message")[1].at("is_me"), false);
  EXPECT_EQ(ticket.at("message")[2].at("ticket_id"), id);

  ASSERT_EQ(post("user/ticket/close", {{"id", id}}).data(), true);
  EXPECT_EQ(get("user/ticket/fetch").data()[0].at("status"), 1);
  EXPECT_EQ(post("user/ticket/reply", {{"id", id}, {"message", "again"}}).message(), "工单已关闭，无法回复");
  // Closed, so a new one may be opened.
  EXPECT_EQ(post("user/ticket/save", {{"subject", "Next"}, {"level", 0}, {"message", "m"}}).status, 200);
  EXPECT_EQ(get("user/ticket/fetch").data()[0].at("subject"), "Next");  // newest first
}

TEST_F(PortalTicketTest, OpeningRefusals) {
  const struct {
    json body;
    int status;
    const char* message;
  } cases[] = {
      {{{"level", 0}, {"message", "m"}}, 422, "工单主题不能为空"},
      {{{"subject", "s"}, {"message", "m"}}, 422, "工单等级不能为空"},
      {{{"subject", "s"}, {"level", 3}, {"message", "m"}}, 422, "工单等级参数有误"},
      {{{"subject", "s"}, {"level", 0}}, 422, "消息不能为空"},
      {json::object(), 422, "工单主题不能为空 (and 2 more errors)"},
      {{{"subject", "s"}, {"level", "2"}, {"message", "m"}}, 200, "操作成功"},
      {{{"subject", "t"}, {"level", 0}, {"message", "m"}}, 400, "存在未关闭的工单"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.body.dump());
    const auto reply = post("user/ticket/save", item.body);
    EXPECT_EQ(reply.status, item.status);
    EXPECT_EQ(reply.message(), item.message);
  }
}

TEST_F(PortalTicketTest, ReplyAndCloseRefusals) {
  json scenario = baseScenario();
  scenario["accounts"][0]["tickets"] = {{{"subject", "Mine"}, {"messages", {{{"message", "hello"}}}}}};
  scenario["accounts"][1]["tickets"] = {{{"subject", "Bob's"}}};
  scenario["settings"] = {{"ticket_must_wait_reply", 1}};
  useScenario(scenario);
  const struct {
    const char* endpoint;
    json body;
    int status;
    const char* message;
  } cases[] = {
      {"user/ticket/reply", {{"message", "m"}}, 400, "参数错误"},
      {"user/ticket/reply", {{"id", 1}, {"message", "0"}}, 400, "消息不能为空"},
      {"user/ticket/reply", {{"id", 2}, {"message", "m"}}, 400, "工单不存在"},
      {"user/ticket/reply", {{"id", 1}, {"message", "m"}}, 400, "请等待技术支持回复"},
      {"user/ticket/close", json::object(), 422, "参数错误"},
      {"user/ticket/close", {{"id", 2}}, 400, "工单不存在"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(std::string(item.endpoint) + " " + item.body.dump());
    const auto reply = post(item.endpoint, item.body);
    EXPECT_EQ(reply.status, item.status);
    EXPECT_EQ(reply.message(), item.message);
  }
  panel().replyToTicket(1, "Hello, how can we help?");
  EXPECT_EQ(post("user/ticket/reply", {{"id", 1}, {"message", "m"}}).status, 200);
  // Another user's ticket is not there at all: the panel fails with a PHP error.
  EXPECT_EQ(get("user/ticket/fetch?id=2").status, 500);
  EXPECT_EQ(get("user/ticket/fetch?id=2", kBob).data().at("subject"), "Bob's");
}

}  // namespace
