#pragma once
// Standard Base64 (RFC 4648, padded) over byte strings.

#include <optional>
#include <string>
#include <string_view>

namespace base {

std::string encodeBase64(std::string_view bytes);

// ASCII whitespace is skipped; any other character outside the alphabet,
// or misplaced padding, makes the text invalid.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace base
