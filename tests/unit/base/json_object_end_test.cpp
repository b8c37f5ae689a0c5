#include "base/json_object_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using State = base::JsonObjectEnd::State;

struct Case {
  const char* name;
  std::vector<std::string> pieces;
  State state;
  std::size_t length;  // when Complete
};

// Names the case in test lists (the default prints its bytes).
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class JsonObjectEndTest : public testing::TestWithParam<Case> {};

TEST_P(JsonObjectEndTest, FindsTheEndOfTheFirstObject) {
  base::JsonObjectEnd objectEnd;
  for (const std::string& piece : GetParam().pieces) objectEnd.feed(piece);
  EXPECT_EQ(objectEnd.state(), GetParam().state);
  if (GetParam().state == State::Complete) {
    EXPECT_EQ(objectEnd.length(), GetParam().length);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, JsonObjectEndTest,
    testing::Values(
        Case{"whole", {R"({"cmd":"CoreOFF"})"}, State::Complete, 17},
        Case{"split_inside_a_string", {R"({"cmd":"Co)", R"(reOFF"})"}, State::Complete, 17},
        Case{"braces_inside_strings", {R"({"a":"}{\"}"})"}, State::Complete, 13},
        Case{"escaped_backslash_before_quote", {R"({"a":"\\"})"}, State::Complete, 10},
        Case{"nested_objects_and_arrays", {R"({"a":{"b":[{}]}})"}, State::Complete, 16},
        Case{"leading_blanks", {" \n\t{}"}, State::Complete, 5},
        Case{"stops_at_first_object", {"{}{\"x\":1}"}, State::Complete, 2},
        Case{"unfinished", {R"({"cmd":"CoreOFF")"}, State::NeedMore, 0},
        Case{"unfinished_string", {R"({"cmd":"}")"}, State::NeedMore, 0},
        Case{"nothing_yet", {"", "  "}, State::NeedMore, 0},
        Case{"plain_text", {"hello"}, State::NotAnObject, 0},
        Case{"array", {"[1]"}, State::NotAnObject, 0}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
