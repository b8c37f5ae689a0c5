#include "base/yaml_scalars.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/base64.h"

namespace base {

namespace {

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c) {
  if (isDigit(c)) return c - '0';
  char lower = static_cast<char>(c | 0x20);
  if (lower >= 'a' && lower <= 'z') return lower - 'a' + 10;
  return 99;
}

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (text == word) return true;
  }
  return false;
}

// strconv.ParseUint(text, 0, 64): 0b/0o/0x prefixes, a leading 0 means octal.
std::optional<std::uint64_t> parseGoUnsigned(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned base = 10;
  if (text[0] == '0') {
    char marker = text.size() >= 3 ? static_cast<char>(text[1] | 0x20) : '\0';
    if (marker == 'b' || marker == 'o' || marker == 'x') {
      base = marker == 'b' ? 2 : marker == 'o' ? 8 : 16;
      text.remove_prefix(2);
    } else {
      base = 8;
      text.remove_prefix(1);
    }
  }
  std::uint64_t number = 0;
  for (char c : text) {
    auto digit = static_cast<unsigned>(digitValue(c));
    if (digit >= base) return std::nullopt;
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return std::nullopt;
    number = number * base + digit;
  }
  return number;
}

// strconv.ParseInt(text, 0, 64).
std::optional<std::int64_t> parseGoInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  auto magnitude = parseGoUnsigned(text);
  if (!magnitude) return std::nullopt;
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
  if (!negative) {
    if (*magnitude > kMaxPositive) return std::nullopt;
    return static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > kMaxPositive + 1) return std::nullopt;
  return static_cast<std::int64_t>(0 - *magnitude);
}

std::size_t skipDigits(std::string_view text, std::size_t position) {
  while (position < text.size() && isDigit(text[position])) ++position;
  return position;
}

// [eE][-+]?[0-9]+ at `position`, or nothing at all.
bool exponentEndsAt(std::string_view text, std::size_t position) {
  if (position == text.size()) return true;
  if ((text[position] | 0x20) != 'e') return false;
  ++position;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) ++position;
  std::size_t digitsEnd = skipDigits(text, position);
  return digitsEnd > position && digitsEnd == text.size();
}

// yaml.v3's yamlStyleFloat: ^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$
bool isYamlStyleFloat(std::string_view text) {
  std::size_t position = 0;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) ++position;
  if (position < text.size() && text[position] == '.') {
    std::size_t end = skipDigits(text, position + 1);
    return end > position + 1 && exponentEndsAt(text, end);
  }
  std::size_t end = skipDigits(text, position);
  if (end == position) return false;
  if (end < text.size() && text[end] == '.') end = skipDigits(text, end + 1);
  return exponentEndsAt(text, end);
}

// A magnitude that overflowed has a positive decimal exponent; one that
// underflowed has a negative one.
bool overflowsRatherThanUnderflows(std::string_view text) {
  std::size_t position = text.find_first_not_of("+-");
  if (position == std::string_view::npos) return false;
  long magnitude = 0;
  bool seenNonZero = false;
  bool afterPoint = false;
  for (; position < text.size() && (text[position] | 0x20) != 'e'; ++position) {
    char c = text[position];
    if (c == '.') {
      afterPoint = true;
    } else if (c != '0' || seenNonZero) {
      seenNonZero = true;
      if (!afterPoint) ++magnitude;
    } else if (afterPoint) {
      --magnitude;
    }
  }
  long exponent = 0;
  if (position < text.size()) {
    std::string_view digits = text.substr(position + 1);
    bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

// strconv.ParseFloat on text already known to be a plain decimal float. Like
// Go, an overflow is an error while an underflow reads as zero.
std::optional<double> parseDecimalFloat(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  double number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc::result_out_of_range) {
    if (overflowsRatherThanUnderflows(text)) return std::nullopt;
    number = 0;
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -number : number;
}

std::optional<Value> resolveSpecialWord(std::string_view text) {
  if (isOneOf(text, {"~", "null", "Null", "NULL"})) return Value();
  if (isOneOf(text, {"true", "True", "TRUE"})) return Value(true);
  if (isOneOf(text, {"false", "False", "FALSE"})) return Value(false);
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (isOneOf(text, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) return Value(kInfinity);
  if (isOneOf(text, {"-.inf", "-.Inf", "-.INF"})) return Value(-kInfinity);
  if (isOneOf(text, {".nan", ".NaN", ".NAN"})) return Value(std::numeric_limits<double>::quiet_NaN());
  return std::nullopt;
}

// Texts that start with a digit or a sign: int, float, or else a string.
Value resolveNumber(std::string_view text) {
  std::string_view digits = text;
  std::string withoutUnderscores;
  if (text.find('_') != std::string_view::npos) {
    withoutUnderscores.reserve(text.size());
    for (char c : text) {
      if (c != '_') withoutUnderscores += c;
    }
    digits = withoutUnderscores;
  }
  if (auto number = parseGoInt(digits)) return Value(*number);
  if (auto unsignedNumber = parseGoUnsigned(digits)) return Value(static_cast<double>(*unsignedNumber));
  if (isYamlStyleFloat(digits)) {
    if (auto number = parseDecimalFloat(digits)) return Value(*number);
  }
  return Value(text);
}

std::string_view shortTagName(std::string_view tag) {
  if (tag.starts_with(kCoreTagPrefix)) return tag.substr(kCoreTagPrefix.size());
  return {};
}

std::string_view resolvedTagName(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Int: return "int";
    case Value::Kind::Double: return "float";
    default: return "str";
  }
}

}  // namespace

Value resolvePlainScalar(std::string_view text) {
  if (text.empty()) return Value();
  char first = text[0];
  if (isDigit(first)) return resolveNumber(text);
  if (first == '+' || first == '-') {
    if (auto special = resolveSpecialWord(text)) return *special;
    return resolveNumber(text);
  }
  if (first == '.') {
    if (auto special = resolveSpecialWord(text)) return *special;
    std::size_t end = skipDigits(text, 1);
    if (end > 1 && exponentEndsAt(text, end)) {
      if (auto number = parseDecimalFloat(text)) return Value(*number);
    }
    return Value(text);
  }
  if (first == '~' || first == 'n' || first == 'N' || first == 't' || first == 'T' || first == 'f' || first == 'F') {
    if (auto special = resolveSpecialWord(text)) return *special;
  }
  return Value(text);
}

Result<Value> resolveTaggedScalar(std::string_view tag, std::string_view text) {
  std::string_view name = shortTagName(tag);
  if (name == "binary") {
    auto bytes = decodeBase64(text);
    if (!bytes) return fail("!!binary value contains invalid base64 data");
    return Value(std::move(*bytes));
  }
  if (name != "int" && name != "float" && name != "bool" && name != "null") return Value(text);
  Value value = resolvePlainScalar(text);
  std::string_view resolved = resolvedTagName(value);
  if (resolved == name) return value;
  if (name == "float" && value.isInt()) return Value(static_cast<double>(value.asInt()));
  return fail("cannot decode !!" + std::string(resolved) + " `" + std::string(text) + "` as a !!" + std::string(name));
}

}  // namespace base
