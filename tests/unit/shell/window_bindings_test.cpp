// The shell's window calls as the page makes them over the bridge.

#include "client/bridge/window_bindings.h"

#include <gtest/gtest.h>

#include "client/bridge/server.h"
#include "support/temp_dir.h"
#include "unit/bridge/bridge_client.h"
#include "unit/shell/fake_shell.h"

namespace {

using Calls = std::vector<std::string>;

class WindowBindingsTest : public ::testing::Test {
 protected:
  WindowBindingsTest() { client::bridge::registerWindowMethods(methods_, app_); }
  void SetUp() override { ASSERT_TRUE(server_.start()); }

  bridge_testing::HttpReply call(const std::string& method, const std::string& body = "") {
    return bridge_testing::post(server_.port(), method, server_.token(), body);
  }

  testing_support::TempDir home_;
  client::App app_{config::AppConfig{.AppName = "Korvath VPN"}, home_.file(".korvath-vpn")};
  client::bridge::MethodRegistry methods_;
  client::bridge::Server server_{methods_, client::bridge::PageBundle({})};
  shell_testing::FakeShell shell_;
};

TEST_F(WindowBindingsTest, BeforeTheWindowExistsCallsAnswerNullAndDoNothing) {
  for (const auto& name : client::bridge::kWindowMethodNames) {
    auto reply = call(std::string(name), R"({"width":640,"height":480})");
    EXPECT_EQ(reply.status, 200) << name;
    EXPECT_EQ(reply.body, "null") << name;
  }
}

TEST_F(WindowBindingsTest, CallsReachTheWindow) {
  app_.startup(&shell_);
  EXPECT_EQ(call("WindowHide").status, 200);
  EXPECT_EQ(call("WindowShow").status, 200);
  EXPECT_EQ(call("WindowSetSize", R"({"width":640,"height":480,"extra":1})").body, "null");
  EXPECT_EQ(shell_.calls(), (Calls{"hide", "show", "unminimise", "setSize 640x480"}));
}

TEST_F(WindowBindingsTest, ASizeThatIsNoSizeIsAFailedResult) {
  app_.startup(&shell_);
  for (const char* body : {"", R"("640x480")", R"({"width":640})", R"({"width":"640","height":480})",
                           R"({"width":0,"height":480})", R"({"width":640,"height":-1})",
                           R"({"width":640.5,"height":480})"}) {
    auto reply = call("WindowSetSize", body);
    ASSERT_EQ(reply.status, 200) << body;
    EXPECT_EQ(reply.json()["success"], false) << body;
    EXPECT_NE(reply.json()["message"].get<std::string>().find("WindowSetSize"), std::string::npos) << body;
  }
  EXPECT_TRUE(shell_.calls().empty());
}

}  // namespace
