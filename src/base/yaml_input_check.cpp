#include "base/yaml_input_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/utf8.h"

namespace base {

namespace {

constexpr std::array<bool, 128> makeAllowedAscii() {
  std::array<bool, 128> allowed{};
  for (int c = 0x20; c < 0x7F; ++c) allowed[c] = true;
  allowed['\t'] = allowed['\n'] = allowed['\r'] = true;
  return allowed;
}

constexpr auto kAllowedAscii = makeAllowedAscii();

// YAML's printable set beyond ASCII.
bool isAllowedCodePoint(char32_t c) {
  return c == 0x85 || (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::string positionOf(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t index = 0; index < offset; ++index) {
    if (text[index] == '\n') {
      ++line;
      lineStart = index + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t index = lineStart; index < offset; ++index) {
    if ((static_cast<unsigned char>(text[index]) & 0xC0) != 0x80) ++column;
  }
  return "yaml: line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

std::string codePointName(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

constexpr std::size_t kChunk = 8;

// Most of a document is printable ASCII with tabs and line breaks, checked a
// word at a time: no byte at or above 0x7F, and any byte below 0x20 a tab
// or a line break. The word tests may flag a clean word (borrows), never
// miss a bad one; a flagged word is looked at byte by byte.
bool isCleanChunk(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  std::uint64_t notDelete = word ^ (kOnes * 0x7F);
  std::uint64_t deleteBytes = (notDelete - kOnes) & ~notDelete & kHigh;
  if (((word & kHigh) | deleteBytes) != 0) return false;
  std::uint64_t belowSpace = (word - kOnes * 0x20) & ~word & kHigh;
  if (belowSpace == 0) return true;
  for (std::size_t index = 0; index < kChunk; ++index) {
    if (!kAllowedAscii[bytes[index]]) return false;
  }
  return true;
}

}  // namespace

Result<void> checkYamlCharacters(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t position = 0;
  while (position < text.size()) {
    if (position + kChunk <= text.size() && isCleanChunk(bytes + position)) {
      position += kChunk;
      continue;
    }
    std::size_t chunkEnd = std::min(position + kChunk, text.size());
    while (position < chunkEnd) {
      unsigned char byte = bytes[position];
      if (byte < 0x80) {
        if (!kAllowedAscii[byte]) {
          return fail(positionOf(text, position) + "control character " + codePointName(byte) + " is not allowed");
        }
        ++position;
        continue;
      }
      // Three-byte sequences led by E1..EC (U+1000..U+CFFF, CJK among them)
      // are all allowed once their continuation bytes are right.
      if (byte >= 0xE1 && byte <= 0xEC && position + 2 < text.size() && (bytes[position + 1] & 0xC0) == 0x80 &&
          (bytes[position + 2] & 0xC0) == 0x80) {
        position += 3;
        continue;
      }
      char32_t codePoint;
      std::size_t length = decodeUtf8(text, position, codePoint);
      if (length == 0) return fail(positionOf(text, position) + "invalid UTF-8");
      if (!isAllowedCodePoint(codePoint)) {
        return fail(positionOf(text, position) + "control character " + codePointName(codePoint) + " is not allowed");
      }
      position += length;
    }
  }
  return {};
}

}  // namespace base
