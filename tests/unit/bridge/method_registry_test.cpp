#include "client/bridge/method_registry.h"

#include <gtest/gtest.h>

namespace {

using client::bridge::booleanArgument;
using client::bridge::MethodRegistry;
using client::bridge::textArgument;
using client::bridge::withArgument;
using client::bridge::withoutArgument;
using nlohmann::json;

TEST(MethodRegistry, FindsOnlyRegisteredNamesExactly) {
  MethodRegistry registry;
  registry.add("GetVersion", withoutArgument([] { return json("3.0.4"); }));
  ASSERT_NE(registry.find("GetVersion"), nullptr);
  EXPECT_EQ((*registry.find("GetVersion"))(nullptr), "3.0.4");
  EXPECT_EQ(registry.find("getversion"), nullptr);
  EXPECT_EQ(registry.find("GetVersion "), nullptr);
  EXPECT_EQ(registry.find(""), nullptr);
  EXPECT_EQ(registry.names(), std::vector<std::string>{"GetVersion"});
}

TEST(MethodRegistry, ALaterRegistrationReplacesTheEarlier) {
  MethodRegistry registry;
  registry.add("GetStatus", withoutArgument([] { return json(1); }));
  registry.add("GetStatus", withoutArgument([] { return json(2); }));
  EXPECT_EQ((*registry.find("GetStatus"))(nullptr), 2);
  EXPECT_EQ(registry.names().size(), 1u);
}

TEST(MethodArguments, TextAndBooleanTakeNullAsZeroAndRefuseOtherTypes) {
  struct Case {
    json argument;
    bool textOk;
    bool booleanOk;
  };
  const Case cases[] = {
      {nullptr, true, true},     {"1.1.1.1", true, false}, {true, false, true}, {false, false, true},
      {42, false, false},        {1.5, false, false},      {json::object(), false, false},
      {json::array(), false, false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(textArgument(testCase.argument).has_value(), testCase.textOk) << testCase.argument;
    EXPECT_EQ(booleanArgument(testCase.argument).has_value(), testCase.booleanOk) << testCase.argument;
  }
  EXPECT_EQ(textArgument(nullptr).value(), "");
  EXPECT_EQ(textArgument("8.8.8.8").value(), "8.8.8.8");
  EXPECT_FALSE(booleanArgument(nullptr).value());
  EXPECT_TRUE(booleanArgument(true).value());
  EXPECT_EQ(textArgument(42).error().message(), "json: cannot unmarshal number into Go value of type string");
  EXPECT_EQ(booleanArgument("yes").error().message(), "json: cannot unmarshal string into Go value of type bool");
}

TEST(MethodArguments, ADecodingFailureIsAFailedResultAndTheMethodIsNotCalled) {
  int calls = 0;
  auto handler = withArgument(textArgument, [&calls](const std::string& host) {
    ++calls;
    return json({{"success", true}, {"host", host}});
  });
  EXPECT_EQ(handler(42), json({{"success", false},
                               {"message", "json: cannot unmarshal number into Go value of type string"}}));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(handler("1.1.1.1"), json({{"success", true}, {"host", "1.1.1.1"}}));
  EXPECT_EQ(calls, 1);
}

TEST(MethodArguments, AMethodWithoutArgumentIgnoresWhatIsSent) {
  auto handler = withoutArgument([] { return json("ok"); });
  EXPECT_EQ(handler(nullptr), "ok");
  EXPECT_EQ(handler({{"unexpected", 1}}), "ok");
}

}  // namespace
