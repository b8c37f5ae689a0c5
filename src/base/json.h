#pragma once
// JSON text to and from the configuration tree, and the bridge to
// nlohmann::json for code that maps fixed records.
//
// JSON integers stay ints (unsigned ones beyond int64 become floats), other
// numbers are floats; object keys keep their order; a repeated key keeps its
// last value, as Go's encoding/json does.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/value.h"

namespace base {

constexpr std::size_t kDefaultJsonMaxDepth = 256;

// Errors read "json: parse error at line L, column C: ..." (bad syntax,
// malformed UTF-8) or "json: nesting deeper than N levels".
Result<Value> parseJson(std::string_view text, std::size_t maxDepth = kDefaultJsonMaxDepth);

// `indent` spaces per level (two by default, the files' convention), or -1
// for one compact line. NaN and infinities become null; bytes that are not
// UTF-8 become U+FFFD, since JSON text cannot carry them.
std::string toJson(const Value& value, int indent = 2);

// nlohmann::json objects sort their keys, so the key order of maps is lost
// on the way there.
nlohmann::json toNlohmann(const Value& value);
Value fromNlohmann(const nlohmann::json& json);

}  // namespace base
