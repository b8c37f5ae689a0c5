#pragma once
// Lets GoogleTest show configuration trees as YAML in failure messages.

#include <ostream>

#include "base/value.h"
#include "base/yaml.h"

namespace base {

inline void PrintTo(const Value& value, std::ostream* out) {
  constexpr std::size_t kShownBytes = 2000;
  std::string text = toYaml(value);
  if (text.size() > kShownBytes) text = text.substr(0, kShownBytes) + "...(" + std::to_string(text.size()) + " bytes)";
  *out << "\n" << text;
}

}  // namespace base
