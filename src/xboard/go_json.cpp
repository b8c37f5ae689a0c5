#include "xboard/go_json.h"

#include <fmt/format.h>

#include <cctype>
#include <limits>

#include "base/utf8.h"

namespace xboard::gojson {
namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Go reads a JSON text whose strings hold bytes that are not UTF-8 by
// replacing each such byte with U+FFFD; doing the same keeps every text we
// pass on valid UTF-8.
std::string replaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = base::decodeUtf8(text, at, codePoint);
    if (length == 0) {
      out.append("\xEF\xBF\xBD");
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string quotedCharacter(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (std::isprint(c)) return fmt::format("'{}'", static_cast<char>(c));
  return fmt::format("'\\x{:02x}'", c);
}

std::size_t firstNonSpace(std::string_view text) {
  const auto at = text.find_first_not_of(" \t\r\n");
  return at == std::string_view::npos ? text.size() : at;
}

// Go's syntax errors for the common cases, positions from nlohmann's error.
base::Error syntaxError(std::string_view text, const nlohmann::json::parse_error& error) {
  const std::size_t offset = error.byte == 0 ? 0 : error.byte - 1;
  if (offset >= text.size()) return base::Error("unexpected end of JSON input");
  const auto c = static_cast<unsigned char>(text[offset]);
  if (offset == firstNonSpace(text)) {
    return base::Error("invalid character " + quotedCharacter(c) + " looking for beginning of value");
  }
  if (std::string_view(error.what()).find("expected end of input") != std::string_view::npos) {
    return base::Error("invalid character " + quotedCharacter(c) + " after top-level value");
  }
  return base::Error(fmt::format("invalid character {} at offset {} of JSON input", quotedCharacter(c), offset));
}

// Go accepts only integer literals in range for an integer field.
bool readInt64(const nlohmann::json& value, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(number);
    return true;
  }
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return true;
  }
  return false;
}

// The number that nlohmann's out-of-range message quotes ("... parsing '1e999'").
std::string_view quotedNumber(std::string_view message) {
  const std::size_t open = message.find('\'');
  const std::size_t close = message.rfind('\'');
  if (open == std::string_view::npos || close <= open) return "out of range";
  return message.substr(open + 1, close - open - 1);
}

}  // namespace

std::string jsonKindName(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "number";
    default: return "null";
  }
}

base::Error valueTypeError(const nlohmann::json& value, std::string_view goType) {
  return base::Error(fmt::format("json: cannot unmarshal {} into Go value of type {}", jsonKindName(value), goType));
}

base::Result<nlohmann::json> parseJson(std::string_view text) {
  const std::string clean = replaceInvalidUtf8(text);
  if (firstNonSpace(clean) == clean.size()) return base::fail("unexpected end of JSON input");
  try {
    return nlohmann::json::parse(clean);
  } catch (const nlohmann::json::parse_error& error) {
    return std::unexpected(syntaxError(clean, error));
  } catch (const nlohmann::json::out_of_range& error) {
    // A number beyond a double's range ("1e999"): Go's decoder refuses it too.
    return base::fail(fmt::format("json: cannot unmarshal number {} into Go value of type float64",
                                  quotedNumber(error.what())));
  }
}

ObjectReader::ObjectReader(const nlohmann::json& value, std::string goType, std::string fieldPath)
    : fieldPath_(std::move(fieldPath)) {
  if (value.is_object()) {
    object_ = &value;
  } else if (!value.is_null()) {
    const bool nestedField = fieldPath_.find('.') != std::string::npos;
    error_ = nestedField ? base::Error(fmt::format("json: cannot unmarshal {} into Go struct field {} of type {}",
                                                   jsonKindName(value), fieldPath_, goType))
                         : valueTypeError(value, goType);
  }
}

const nlohmann::json* ObjectReader::find(std::string_view key) const {
  if (!object_) return nullptr;
  if (const auto exact = object_->find(key); exact != object_->end()) return &*exact;
  for (const auto& [name, value] : object_->items()) {
    if (equalIgnoringCase(name, key)) return &value;
  }
  return nullptr;
}

std::string ObjectReader::fieldPath(std::string_view key) const { return fmt::format("{}.{}", fieldPath_, key); }

void ObjectReader::typeError(const nlohmann::json& value, std::string_view key, std::string_view goType) {
  if (error_) return;
  std::string kind = jsonKindName(value);
  if (value.is_number()) kind += " " + value.dump();
  error_ = base::Error(
      fmt::format("json: cannot unmarshal {} into Go struct field {} of type {}", kind, fieldPath(key), goType));
}

void ObjectReader::text(std::string_view key, std::string& out) {
  const nlohmann::json* value = find(key);
  if (!value || value->is_null()) return;
  if (value->is_string()) {
    out = value->get<std::string>();
  } else {
    typeError(*value, key, "string");
  }
}

void ObjectReader::integer(std::string_view key, std::int64_t& out, std::string_view goType) {
  const nlohmann::json* value = find(key);
  if (!value || value->is_null()) return;
  if (!readInt64(*value, out)) typeError(*value, key, goType);
}

void ObjectReader::optionalInteger(std::string_view key, std::optional<std::int64_t>& out) {
  const nlohmann::json* value = find(key);
  if (!value || value->is_null()) return;
  std::int64_t number = 0;
  if (readInt64(*value, number)) {
    out = number;
  } else {
    typeError(*value, key, "int64");
  }
}

void ObjectReader::boolean(std::string_view key, bool& out) {
  const nlohmann::json* value = find(key);
  if (!value || value->is_null()) return;
  if (value->is_boolean()) {
    out = value->get<bool>();
  } else {
    typeError(*value, key, "bool");
  }
}

void ObjectReader::any(std::string_view key, nlohmann::json& out) {
  if (const nlohmann::json* value = find(key)) out = *value;
}

const nlohmann::json* ObjectReader::nested(std::string_view key) const {
  const nlohmann::json* value = find(key);
  return value && !value->is_null() ? value : nullptr;
}

void ObjectReader::adopt(const base::Result<void>& nestedResult) {
  if (!error_ && !nestedResult) error_ = nestedResult.error();
}

base::Result<void> ObjectReader::result() const {
  if (error_) return std::unexpected(*error_);
  return {};
}

}  // namespace xboard::gojson
