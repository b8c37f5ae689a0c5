#include "base/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "support/value_printer.h"

namespace {

using base::List;
using base::Map;
using base::Value;

TEST(Json, ParsesIntoTheTreeKeepingKeyOrderAndNumberKinds) {
  auto parsed = base::parseJson(R"({"z": 1, "a": [true, null, 1.0, -2, 1e2, "文本"], "m": {"k": "v"},
                                     "big": 18446744073709551615, "min": -9223372036854775808})");
  ASSERT_TRUE(parsed) << parsed.error().message();
  Value expected = Map{{"z", 1},
                       {"a", List{true, Value(), 1.0, -2, 100.0, "文本"}},
                       {"m", Map{{"k", "v"}}},
                       {"big", 18446744073709551615.0},
                       {"min", std::numeric_limits<std::int64_t>::min()}};
  EXPECT_EQ(*parsed, expected);
  EXPECT_EQ(parsed->asMap().entries()[0].key, "z");
  EXPECT_TRUE(parsed->get("a").item(2).isDouble());
  EXPECT_TRUE(parsed->get("a").item(3).isInt());
}

TEST(Json, RepeatedKeysKeepTheLastValueAtTheFirstPosition) {
  EXPECT_EQ(base::toJson(*base::parseJson(R"({"a": 1, "b": 2, "a": 3})"), -1), R"({"a":3,"b":2})");
  // Objects past the linear-scan size go through an index; same outcome.
  std::string text = "{";
  for (int index = 0; index < 40; ++index) text += "\"k" + std::to_string(index) + "\": " + std::to_string(index) + ",";
  text += "\"k3\": \"again\", \"last\": 0}";
  auto parsed = base::parseJson(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->size(), 41u);
  EXPECT_EQ(parsed->asMap().entries()[3].value, Value("again"));
  EXPECT_EQ(parsed->asMap().entries()[40].key, "last");
}

TEST(Json, BadInputGivesClearErrors) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "json: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input"},
      {"{\"a\": tru}", "json: parse error at line 1, column 10: syntax error while parsing value - invalid literal"},
      {"[1, 2", "json: parse error at line 1, column 6: syntax error while parsing array - unexpected end of input"},
      {"{\"a\": 1} x", "json: parse error at line 1, column 10: syntax error while parsing value - invalid literal"},
      {"\"caf\xE9\"",
       "json: parse error at line 1, column 6: syntax error while parsing value - invalid string: "
       "ill-formed UTF-8 byte; last read: '\"caf\xEF\xBF\xBD\"'"},
      {"\"\xED\xA0\x80\"",
       "json: parse error at line 1, column 3: syntax error while parsing value - invalid "
       "string: ill-formed UTF-8 byte"},
  };
  for (const Case& c : cases) {
    auto parsed = base::parseJson(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_TRUE(parsed.error().message().starts_with(c.message)) << parsed.error().message();
  }
}

TEST(Json, NestingDepthIsBounded) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(base::parseJson(nested(256)));
  auto tooDeep = base::parseJson(nested(257));
  ASSERT_FALSE(tooDeep);
  EXPECT_EQ(tooDeep.error().message(), "json: nesting deeper than 256 levels");
  auto hostile = base::parseJson(nested(1000000));
  ASSERT_FALSE(hostile);
  EXPECT_EQ(hostile.error().message(), "json: nesting deeper than 256 levels");
  EXPECT_FALSE(base::parseJson("{\"a\": {\"b\": 1}}", 1));
}

TEST(Json, WritesIndentedOrCompact) {
  Value value =
      Map{{"node_tag", "HK 01"}, {"success", true}, {"list", List{1, 2.5}}, {"none", Value()}, {"empty", Map{}}};
  EXPECT_EQ(base::toJson(value), R"({
  "node_tag": "HK 01",
  "success": true,
  "list": [
    1,
    2.5
  ],
  "none": null,
  "empty": {}
})");
  EXPECT_EQ(base::toJson(value, -1), R"({"node_tag":"HK 01","success":true,"list":[1,2.5],"none":null,"empty":{}})");
}

TEST(Json, WritesWhatJsonCannotCarryInsteadOfFailing) {
  Value value = List{std::nan(""), std::numeric_limits<double>::infinity(), "bad \xFF byte", "ctl\x01"};
  EXPECT_EQ(base::toJson(value, -1), "[null,null,\"bad \xEF\xBF\xBD byte\",\"ctl\\u0001\"]");
}

TEST(Json, RoundTripsThroughTextAndNlohmann) {
  Value value = Map{{"b", List{1, -2, 0.5, true, Value(), "x\n\"y\""}},
                    {"a", Map{{"deep", List{Map{}, List{}}}}},
                    {"max", std::numeric_limits<std::int64_t>::max()}};
  auto parsed = base::parseJson(base::toJson(value));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, value);
  EXPECT_EQ(base::fromNlohmann(base::toNlohmann(value)), value);
}

TEST(Json, ConvertsFromNlohmannRecords) {
  nlohmann::json record = {{"port", 443},        {"ratio", 1.5},
                           {"tags", {"a", "b"}}, {"huge", 18446744073709551615ull},
                           {"nothing", nullptr}, {"flag", false}};
  Value value = base::fromNlohmann(record);
  EXPECT_EQ(value.get("port"), Value(443));
  EXPECT_EQ(value.get("ratio"), Value(1.5));
  EXPECT_EQ(value.get("tags"), Value(List{"a", "b"}));
  EXPECT_EQ(value.get("huge"), Value(18446744073709551615.0));
  EXPECT_TRUE(value.get("nothing").isNull());
  EXPECT_EQ(value.get("flag"), Value(false));
  EXPECT_EQ(base::toNlohmann(Value(Map{{"k", List{1, "v"}}})), nlohmann::json({{"k", {1, "v"}}}));
}

}  // namespace
