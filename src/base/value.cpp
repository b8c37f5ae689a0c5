#include "base/value.h"

#include <cmath>

#include "base/number_text.h"

namespace base {

namespace {

const Value kNull;
const std::string kEmptyString;
const List kEmptyList;
const Map kEmptyMap;

bool sameDouble(double left, double right) {
  return left == right || (std::isnan(left) && std::isnan(right));
}

// Entries at the same position usually carry the same key, so the scan for
// the right-hand value is skipped in the common case.
bool sameMappings(const Map::Entries& left, const Map& right) {
  const Map::Entries& rightEntries = right.entries();
  for (std::size_t index = 0; index < left.size(); ++index) {
    const MapEntry& entry = left[index];
    if (rightEntries[index].key == entry.key) {
      if (!(rightEntries[index].value == entry.value)) return false;
      continue;
    }
    const Value* other = right.find(entry.key);
    if (other == nullptr || !(*other == entry.value)) return false;
  }
  return true;
}

}  // namespace

Map::Map(std::initializer_list<MapEntry> entries) {
  entries_.reserve(entries.size());
  for (const MapEntry& entry : entries) set(entry.key, entry.value);
}

const Value& Map::get(std::string_view key) const {
  const Value* value = find(key);
  return value ? *value : kNull;
}

Value& Map::set(std::string_view key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  return appendUnchecked(std::string(key), std::move(value));
}

Value& Map::slot(std::string_view key) {
  if (Value* existing = find(key)) return *existing;
  return appendUnchecked(std::string(key), Value());
}

bool Map::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

bool operator==(const Map& left, const Map& right) {
  return left.size() == right.size() && sameMappings(left.entries(), right);
}

std::string_view Value::kindName() const {
  switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Double: return "float";
    case Kind::String: return "string";
    case Kind::List: return "list";
    case Kind::Map: return "map";
  }
  return "null";
}

bool Value::asBool(bool fallback) const {
  const bool* flag = std::get_if<bool>(&data_);
  return flag ? *flag : fallback;
}

std::int64_t Value::asInt(std::int64_t fallback) const {
  if (const auto* number = std::get_if<std::int64_t>(&data_)) return *number;
  if (const auto* number = std::get_if<double>(&data_)) {
    // 2^63 is exactly representable; anything at or above it is out of range.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::trunc(*number) == *number && *number >= -kLimit && *number < kLimit) {
      return static_cast<std::int64_t>(*number);
    }
  }
  return fallback;
}

double Value::asDouble(double fallback) const {
  if (const auto* number = std::get_if<double>(&data_)) return *number;
  if (const auto* number = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*number);
  return fallback;
}

const std::string& Value::asString() const {
  const std::string* text = std::get_if<std::string>(&data_);
  return text ? *text : kEmptyString;
}

const List& Value::asList() const {
  const List* items = ifList();
  return items ? *items : kEmptyList;
}

const Map& Value::asMap() const {
  const Map* entries = ifMap();
  return entries ? *entries : kEmptyMap;
}

std::string Value::scalarText() const {
  std::string text;
  switch (kind()) {
    case Kind::Bool: text = std::get<bool>(data_) ? "true" : "false"; break;
    case Kind::Int: appendInt(text, std::get<std::int64_t>(data_)); break;
    case Kind::Double: appendFloat(text, std::get<double>(data_)); break;
    case Kind::String: text = std::get<std::string>(data_); break;
    default: break;
  }
  return text;
}

std::size_t Value::size() const {
  if (const List* items = ifList()) return items->size();
  if (const Map* entries = ifMap()) return entries->size();
  return 0;
}

const Value* Value::find(std::string_view key) const {
  const Map* entries = ifMap();
  return entries ? entries->find(key) : nullptr;
}

Value* Value::find(std::string_view key) {
  Map* entries = ifMap();
  return entries ? entries->find(key) : nullptr;
}

const Value& Value::get(std::string_view key) const {
  const Value* value = find(key);
  return value ? *value : kNull;
}

const Value& Value::item(std::size_t index) const {
  const List* items = ifList();
  return items && index < items->size() ? (*items)[index] : kNull;
}

List& Value::makeList() {
  if (!isList()) data_.emplace<List>();
  return std::get<List>(data_);
}

Map& Value::makeMap() {
  if (!isMap()) data_.emplace<Map>();
  return std::get<Map>(data_);
}

Value& Value::set(std::string_view key, Value value) { return makeMap().set(key, std::move(value)); }

Value& Value::slot(std::string_view key) { return makeMap().slot(key); }

bool Value::erase(std::string_view key) {
  Map* entries = ifMap();
  return entries && entries->erase(key);
}

Value& Value::push(Value item) { return makeList().emplace_back(std::move(item)); }

bool operator==(const Value& left, const Value& right) {
  if (left.kind() != right.kind()) return false;
  if (left.isDouble()) {
    return sameDouble(std::get<double>(left.data_), std::get<double>(right.data_));
  }
  return left.data_ == right.data_;
}

}  // namespace base
