#pragma once
// Typed views into a configuration tree for in-place edits: nullptr when the
// key is missing or holds another kind of value.

#include <string>
#include <string_view>

#include "base/value.h"

namespace mihomo {

inline base::List* listAt(base::Map& map, std::string_view key) {
  base::Value* value = map.find(key);
  return value ? value->ifList() : nullptr;
}

inline base::List* listAt(base::Value& map, std::string_view key) {
  base::Value* value = map.find(key);
  return value ? value->ifList() : nullptr;
}

inline std::string* stringAt(base::Map& map, std::string_view key) {
  base::Value* value = map.find(key);
  return value ? value->ifString() : nullptr;
}

inline std::string* stringAt(base::Value& map, std::string_view key) {
  base::Value* value = map.find(key);
  return value ? value->ifString() : nullptr;
}

}  // namespace mihomo
