#pragma once
// Strict UTF-8 decoding (no overlong forms, surrogates or code points
// beyond U+10FFFF), for the YAML reader's input check and the writer.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Decodes the sequence that starts at text[position]: its length in bytes
// (1 to 4) with the code point, or 0 when the bytes there are not UTF-8.
// Inline because the YAML reader and writer call it for every non-ASCII
// character of a document.
inline std::size_t decodeUtf8(std::string_view text, std::size_t position, char32_t& codePoint) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + position;
  std::size_t available = text.size() - position;
  unsigned char lead = bytes[0];
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    minimum = 0x80;
    codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    minimum = 0x800;
    codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    minimum = 0x10000;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (available < length) return 0;
  for (std::size_t index = 1; index < length; ++index) {
    if ((bytes[index] & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (bytes[index] & 0x3F);
  }
  bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < minimum || codePoint > 0x10FFFF || surrogate) return 0;
  return length;
}

bool isValidUtf8(std::string_view text);

// The text with every byte that is not part of a UTF-8 sequence replaced by
// U+FFFD, for messages that quote outside input.
std::string toValidUtf8(std::string_view text);

}  // namespace base
