#include "xboard/go_json.h"

#include <gtest/gtest.h>

namespace xboard::gojson {
namespace {

// Bodies a panel (or whoever answers in its place) may send: each is an
// error worded like Go's decoder, never an exception out of the parser.
TEST(GoJsonParseTest, BadBodiesAreErrorsWordedLikeGo) {
  struct Case {
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"1e999", "json: cannot unmarshal number 1e999 into Go value of type float64"},
      {R"({"data": {"d": -5368e09120}})", "json: cannot unmarshal number -5368e09120 into Go value of type float64"},
  };
  for (const Case& c : cases) {
    auto parsed = parseJson(c.body);
    ASSERT_FALSE(parsed.has_value()) << c.body;
    EXPECT_EQ(parsed.error().message(), c.error) << c.body;
  }
}

TEST(GoJsonParseTest, LargeNumbersWithinADoublesRangeAreRead) {
  auto parsed = parseJson(R"({"d": 5368e300, "u": 18446744073709551615})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_DOUBLE_EQ((*parsed)["d"].get<double>(), 5368e300);
}

}  // namespace
}  // namespace xboard::gojson
