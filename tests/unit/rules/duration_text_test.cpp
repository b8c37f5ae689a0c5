#include "rules/duration_text.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::nanoseconds;

TEST(DurationText, PrintsLikeGoDurations) {
  struct Case {
    std::int64_t ns;
    const char* expected;
  } cases[] = {
      {0, "0s"},
      {850, "850ns"},
      {1'500, "1.5µs"},
      {12'345'678, "12.345678ms"},
      {999'999'999, "999.999999ms"},
      {1'000'000'000, "1s"},
      {2'500'000'000, "2.5s"},
      {90'000'000'000, "1m30s"},
      {3'605'000'000'000, "1h0m5s"},
      {-1'500'000, "-1.5ms"},
  };
  for (const Case& c : cases) EXPECT_EQ(rules::durationText(nanoseconds(c.ns)), c.expected) << c.ns;
}

}  // namespace
