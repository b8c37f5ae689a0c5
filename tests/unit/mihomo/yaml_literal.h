#pragma once
// Trees for tests written as YAML text.

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "base/yaml.h"

namespace base {
// Failed comparisons of trees print them as YAML.
inline void PrintTo(const Value& value, std::ostream* out) { *out << "\n" << toYaml(value); }
}  // namespace base

namespace mihomo_test {

inline base::Value yaml(std::string_view text) {
  auto value = base::parseYaml(text);
  EXPECT_TRUE(value) << (value ? "" : value.error().message());
  return value ? *value : base::Value();
}

}  // namespace mihomo_test
