#include "base/yaml_string_style.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/utf8.h"

namespace base {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool equalsIgnoringCase(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (lowerAscii(text[index]) != lowerWord[index]) return false;
  }
  return true;
}

bool isOneOfIgnoringCase(std::string_view text, std::initializer_list<std::string_view> lowerWords) {
  for (std::string_view word : lowerWords) {
    if (equalsIgnoringCase(text, word)) return true;
  }
  return false;
}

// Words some reader resolves: YAML 1.1 bools, nulls, merge and value keys,
// infinities and NaN (generously, with or without sign and dot).
bool isSpecialWord(std::string_view text) {
  if (text.size() > 10) return false;
  switch (lowerAscii(text[0])) {
    case 'y': return isOneOfIgnoringCase(text, {"y", "yes"});
    case 'n': return isOneOfIgnoringCase(text, {"n", "no", "null", "nan"});
    case 't': return equalsIgnoringCase(text, "true");
    case 'f': return equalsIgnoringCase(text, "false");
    case 'o': return isOneOfIgnoringCase(text, {"on", "off"});
    case 'i': return isOneOfIgnoringCase(text, {"inf", "infinity"});
    case '~': return text.size() == 1;
    case '<': return text == "<<";
    case '=': return text.size() == 1;
    case '+':
    case '-':
    case '.': break;
    default: return false;
  }
  std::string_view bare = text;
  if (bare[0] == '+' || bare[0] == '-') bare.remove_prefix(1);
  if (!bare.empty() && bare[0] == '.') bare.remove_prefix(1);
  return isOneOfIgnoringCase(bare, {"inf", "infinity", "nan"});
}

std::size_t skipDigits(std::string_view text, std::size_t position) {
  while (position < text.size() && isDigit(text[position])) ++position;
  return position;
}

// (\.[0-9]+ | [0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?, underscores already gone.
bool isDecimalNumber(std::string_view text) {
  std::size_t position = 0;
  if (text[0] == '.') {
    position = skipDigits(text, 1);
    if (position == 1) return false;
  } else {
    position = skipDigits(text, 0);
    if (position == 0) return false;
    if (position < text.size() && text[position] == '.') position = skipDigits(text, position + 1);
  }
  if (position == text.size()) return true;
  if (lowerAscii(text[position]) != 'e') return false;
  ++position;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) ++position;
  std::size_t end = skipDigits(text, position);
  return end > position && end == text.size();
}

// 0x.., 0o.., 0b.. with digits and underscores after the prefix.
bool isPrefixedNumber(std::string_view text) {
  if (text.size() < 3 || text[0] != '0') return false;
  char marker = lowerAscii(text[1]);
  if (marker != 'x' && marker != 'o' && marker != 'b') return false;
  for (char c : text.substr(2)) {
    if (c != '_' && !(marker == 'x' ? isHexDigit(c) : isDigit(c))) return false;
  }
  return true;
}

bool isDigitOrUnderscore(char c) { return isDigit(c) || c == '_'; }

// YAML 1.1 base 60, 190:20:30 or 1:20.5, generously: groups of digits and
// underscores joined by colons, then an optional fraction.
bool isSexagesimal(std::string_view text) {
  std::size_t position = 0;
  std::size_t colons = 0;
  while (true) {
    std::size_t groupStart = position;
    while (position < text.size() && isDigitOrUnderscore(text[position])) ++position;
    if (position == groupStart) return false;
    if (position == text.size() || text[position] != ':') break;
    ++colons;
    ++position;
  }
  if (colons == 0) return false;
  if (position == text.size()) return true;
  if (text[position] != '.') return false;
  for (char c : text.substr(position + 1)) {
    if (!isDigitOrUnderscore(c)) return false;
  }
  return true;
}

// A date at the start, YYYY-M-D with one or two digits for month and day:
// what YAML 1.1 timestamps, yaml.v3 and js-yaml all begin with.
bool looksLikeTimestamp(std::string_view text) {
  std::size_t position = 0;
  auto digits = [&](std::size_t least, std::size_t most) {
    std::size_t start = position;
    while (position < text.size() && position - start < most && isDigit(text[position])) ++position;
    return position - start >= least;
  };
  auto dash = [&] { return position < text.size() && text[position++] == '-'; };
  return digits(4, 4) && dash() && digits(1, 2) && dash() && digits(1, 2);
}

bool looksLikeNumber(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  if (isPrefixedNumber(text) || isSexagesimal(text)) return true;
  for (char c : text) {
    if (!isDigitOrUnderscore(c) && c != '.' && lowerAscii(c) != 'e' && c != '+' && c != '-') return false;
  }
  // However long: a reader takes a run of digits too long for an integer
  // as a float.
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (c != '_') digits += c;
  }
  return !digits.empty() && isDecimalNumber(digits);
}

constexpr std::array<bool, 128> makeIndicators() {
  std::array<bool, 128> indicators{};
  for (char c : std::string_view("-?:,[]{}#&*!|>'\"%@` ")) indicators[static_cast<unsigned char>(c)] = true;
  return indicators;
}

constexpr auto kLeadingIndicators = makeIndicators();

// Byte classes for the scan of a string; most bytes are kOrdinary.
enum ByteClass : std::uint8_t { kOrdinary, kColon, kHash, kControl, kNonAscii };

constexpr std::array<ByteClass, 256> makeByteClasses() {
  std::array<ByteClass, 256> classes{};
  for (int c = 0; c < 0x20; ++c) classes[c] = kControl;
  classes[0x7F] = kControl;
  for (int c = 0x80; c < 0x100; ++c) classes[c] = kNonAscii;
  classes[':'] = kColon;
  classes['#'] = kHash;
  return classes;
}

constexpr auto kByteClasses = makeByteClasses();

// Unicode spaces that some readers trim from the ends of plain scalars.
bool isUnicodeSpace(char32_t c) {
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool yamlNeedsEscape(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
         c == 0xFFFE || c == 0xFFFF;
}

bool plainYamlResolvesToNonString(std::string_view text) {
  if (text.empty()) return true;
  char first = text[0];
  bool numeric = isDigit(first) || first == '+' || first == '-' || first == '.' || first == '_';
  if (numeric && (looksLikeNumber(text) || looksLikeTimestamp(text))) return true;
  return isSpecialWord(text);
}

YamlStringStyle chooseYamlStringStyle(std::string_view text) {
  if (text.empty()) return YamlStringStyle::SingleQuoted;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  bool plain = true;
  bool escape = false;
  std::size_t position = 0;
  while (position < text.size()) {
    switch (kByteClasses[bytes[position]]) {
      case kOrdinary: ++position; continue;
      case kColon:
        if (position + 1 == text.size() || bytes[position + 1] == ' ') plain = false;
        ++position;
        continue;
      case kHash:
        if (position > 0 && bytes[position - 1] == ' ') plain = false;
        ++position;
        continue;
      case kControl:
        escape = true;
        ++position;
        continue;
      case kNonAscii: break;
    }
    char32_t c;
    std::size_t length = decodeUtf8(text, position, c);
    if (length == 0) return YamlStringStyle::Binary;
    if (yamlNeedsEscape(c)) escape = true;
    if ((position == 0 || position + length == text.size()) && isUnicodeSpace(c)) plain = false;
    position += length;
  }
  if (escape) return YamlStringStyle::DoubleQuoted;
  if (!plain || (bytes[0] < 0x80 && kLeadingIndicators[bytes[0]]) || text.back() == ' ' || text.starts_with("...") ||
      plainYamlResolvesToNonString(text)) {
    return YamlStringStyle::SingleQuoted;
  }
  return YamlStringStyle::Plain;
}

}  // namespace base
