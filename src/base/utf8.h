#pragma once
// Strict UTF-8 decoding (no overlong forms, surrogates or code points
// beyond U+10FFFF), for the YAML reader's input check and the writer.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Decodes the sequence that starts at text[position]: its length in bytes
// (1 to 4) with the code point, or 0 when the bytes there are not UTF-8.
std::size_t decodeUtf8(std::string_view text, std::size_t position, char32_t& codePoint);

bool isValidUtf8(std::string_view text);

// The text with every byte that is not part of a UTF-8 sequence replaced by
// U+FFFD, for messages that quote outside input.
std::string toValidUtf8(std::string_view text);

}  // namespace base
