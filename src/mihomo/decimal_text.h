#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mihomo {

// Text that is exactly an optional sign and decimal digits, within int64
// (the core's own Atoi rules: no blanks, no base prefixes, no underscores).
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

}  // namespace mihomo
