#include "base/utf8.h"

namespace base {

bool isValidUtf8(std::string_view text) {
  std::size_t position = 0;
  while (position < text.size()) {
    if (static_cast<unsigned char>(text[position]) < 0x80) {
      ++position;
      continue;
    }
    char32_t codePoint;
    std::size_t length = decodeUtf8(text, position, codePoint);
    if (length == 0) return false;
    position += length;
  }
  return true;
}

std::string toValidUtf8(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    char32_t codePoint;
    std::size_t length = decodeUtf8(text, position, codePoint);
    if (length == 0) {
      valid += "\xEF\xBF\xBD";
      ++position;
      continue;
    }
    valid.append(text, position, length);
    position += length;
  }
  return valid;
}

}  // namespace base
