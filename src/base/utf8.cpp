#include "base/utf8.h"

namespace base {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::size_t decodeUtf8(std::string_view text, std::size_t position, char32_t& codePoint) {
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
    if (!isContinuation(bytes[index])) return 0;
    codePoint = codePoint << 6 | (bytes[index] & 0x3F);
  }
  bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < minimum || codePoint > 0x10FFFF || surrogate) return 0;
  return length;
}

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
