#include "base/value.h"

#include <cmath>

#include "base/number_text.h"

namespace base {

namespace {

const Value kNull;
const std::string kEmptyString;
const List kEmptyList;
const Map kEmptyMap;

bool sameDouble(double left, double right) { return left == right || (std::isnan(left) && std::isnan(right)); }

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

Value::Value(List items) noexcept : kind_(Kind::List), list_(std::move(items)) {}

Value::Value(Map entries) noexcept : kind_(Kind::Map), map_(std::move(entries)) {}

Value::Value(const Value& other) : kind_(other.kind_) {
  switch (kind_) {
    case Kind::Null: break;
    case Kind::Bool: flag_ = other.flag_; break;
    case Kind::Int: int_ = other.int_; break;
    case Kind::Double: double_ = other.double_; break;
    case Kind::String: new (&string_) std::string(other.string_); break;
    case Kind::List: new (&list_) List(other.list_); break;
    case Kind::Map: new (&map_) Map(other.map_); break;
  }
}

Value& Value::operator=(Value other) noexcept {
  destroy();
  moveFrom(other);
  return *this;
}

void Value::destroyContent() noexcept {
  switch (kind_) {
    case Kind::String: string_.~basic_string(); break;
    case Kind::List: list_.~List(); break;
    case Kind::Map: map_.~Map(); break;
    default: break;
  }
}

std::string_view Value::kindName() const {
  switch (kind_) {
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

bool Value::asBool(bool fallback) const { return kind_ == Kind::Bool ? flag_ : fallback; }

std::int64_t Value::asInt(std::int64_t fallback) const {
  if (kind_ == Kind::Int) return int_;
  if (kind_ == Kind::Double) {
    // 2^63 is exactly representable; anything at or above it is out of range.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::trunc(double_) == double_ && double_ >= -kLimit && double_ < kLimit) {
      return static_cast<std::int64_t>(double_);
    }
  }
  return fallback;
}

double Value::asDouble(double fallback) const {
  if (kind_ == Kind::Double) return double_;
  if (kind_ == Kind::Int) return static_cast<double>(int_);
  return fallback;
}

const std::string& Value::asString() const { return kind_ == Kind::String ? string_ : kEmptyString; }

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
  switch (kind_) {
    case Kind::Bool: text = flag_ ? "true" : "false"; break;
    case Kind::Int: appendInt(text, int_); break;
    case Kind::Double: appendFloat(text, double_); break;
    case Kind::String: text = string_; break;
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

List* Value::findList(std::string_view key) {
  Value* value = find(key);
  return value ? value->ifList() : nullptr;
}

const List* Value::findList(std::string_view key) const {
  const Value* value = find(key);
  return value ? value->ifList() : nullptr;
}

Map* Value::findMap(std::string_view key) {
  Value* value = find(key);
  return value ? value->ifMap() : nullptr;
}

const Map* Value::findMap(std::string_view key) const {
  const Value* value = find(key);
  return value ? value->ifMap() : nullptr;
}

const Value& Value::item(std::size_t index) const {
  const List* items = ifList();
  return items && index < items->size() ? (*items)[index] : kNull;
}

List& Value::makeList() {
  if (kind_ != Kind::List) *this = Value(List());
  return list_;
}

Map& Value::makeMap() {
  if (kind_ != Kind::Map) *this = Value(Map());
  return map_;
}

Value& Value::set(std::string_view key, Value value) { return makeMap().set(key, std::move(value)); }

Value& Value::slot(std::string_view key) { return makeMap().slot(key); }

bool Value::erase(std::string_view key) {
  Map* entries = ifMap();
  return entries && entries->erase(key);
}

Value& Value::push(Value item) { return makeList().emplace_back(std::move(item)); }

bool operator==(const Value& left, const Value& right) {
  if (left.kind_ != right.kind_) return false;
  switch (left.kind_) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return left.flag_ == right.flag_;
    case Value::Kind::Int: return left.int_ == right.int_;
    case Value::Kind::Double: return sameDouble(left.double_, right.double_);
    case Value::Kind::String: return left.string_ == right.string_;
    case Value::Kind::List: return left.list_ == right.list_;
    case Value::Kind::Map: return left.map_ == right.map_;
  }
  return false;
}

}  // namespace base
