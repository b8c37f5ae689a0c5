#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "service/command_handler.h"
#include "service/log_relay.h"

namespace {

TEST(CommandDecodeTest, KnownMembersMustBeStringsOthersAreIgnored) {
  struct Case {
    const char* text;
    bool decodes;
    const char* cmd;
  };
  for (const Case& c : {Case{R"({"cmd":"CoreOFF","extra":[1,{}]})", true, "CoreOFF"},
                        Case{R"({"cmd":null})", true, ""}, Case{R"({"cmd":1})", false, ""},
                        Case{R"({"singboxPath":true})", false, ""}, Case{"[]", false, ""},
                        Case{R"({"cmd":"CoreOFF"} trailing)", false, ""}, Case{"", false, ""}}) {
    auto command = service::decodeCommand(c.text);
    EXPECT_EQ(command.has_value(), c.decodes) << c.text;
    if (command) {
      EXPECT_EQ(command->Cmd, c.cmd) << c.text;
    }
  }
}

TEST(CommandReplyTest, ErrorTextsStayValidJsonWithBackslashesDoubled) {
  std::string reply = service::errorReply(R"(kernel failed to start: open C:\core\"x".exe)");
  EXPECT_EQ(reply, R"({"type":"error","message":"kernel failed to start: open C:\\core\\\"x\".exe"})");
  EXPECT_EQ(nlohmann::json::parse(reply)["message"], R"(kernel failed to start: open C:\core\"x".exe)");
  EXPECT_EQ(service::statusReply("exited", "kernel stopped"),
            R"({"type":"status","status":"exited","message":"kernel stopped"})");
}

TEST(LogMessageTest, LevelFromCaseSensitiveMarkersAndTrimmedText) {
  struct Case {
    const char* line;
    const char* expected;
  };
  for (const Case& c : {
           Case{"level=info msg=\"ready\"\n", R"({"message":"level=info msg=\"ready\"","status":"info","type":"log"})"},
           Case{"  [WARN] slow \r\n", R"({"message":"[WARN] slow","status":"warning","type":"log"})"},
           Case{"warning in lower case\n", R"({"message":"warning in lower case","status":"info","type":"log"})"},
           Case{"FATAL and WARN\n", R"({"message":"FATAL and WARN","status":"error","type":"log"})"},
           Case{"\n", R"({"message":"","status":"info","type":"log"})"},
       }) {
    EXPECT_EQ(service::logMessage(c.line), std::string(c.expected) + "\n") << c.line;
  }
}

}  // namespace
