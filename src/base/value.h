#pragma once
// The configuration tree: a generic value decoded from YAML or JSON.
//
// Copies are deep (no shared state). Reads are lenient: asking a value of
// the wrong shape for something gives an empty answer ("" / 0 / false /
// empty list / nullptr), never an error, so code that edits subscriptions
// can walk them without checking every step.
//
// Maps keep their keys in document order as a vector of entries: the maps
// of a configuration are small, and a linear scan beats hashing there.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace base {

class Value;
struct MapEntry;
using List = std::vector<Value>;

// An ordered mapping with text keys; each key appears once.
class Map {
 public:
  using Entries = std::vector<MapEntry>;
  using iterator = Entries::iterator;
  using const_iterator = Entries::const_iterator;

  Map() = default;
  Map(std::initializer_list<MapEntry> entries);  // a repeated key keeps its last value

  std::size_t size() const;
  bool empty() const { return entries_.empty(); }
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;
  // Direct access for reordering or bulk edits; keep keys unique.
  Entries& entries() { return entries_; }
  const Entries& entries() const { return entries_; }
  void reserve(std::size_t count);

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The value under `key`, or a null value when there is none.
  const Value& get(std::string_view key) const;

  // Replaces the value of an existing key in place, else appends the entry.
  Value& set(std::string_view key, Value value);
  // The value under `key`; a missing key is appended with a null value.
  Value& slot(std::string_view key);
  // Removes the entry; false when there was none.
  bool erase(std::string_view key);
  // Appends without looking for the key: only for callers that know it is new.
  Value& appendUnchecked(std::string key, Value value);

  // The same keys with equal values, in any order.
  friend bool operator==(const Map& left, const Map& right);

 private:
  Entries entries_;
};

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Int, Double, String, List, Map };

  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}
  Value(bool flag) noexcept : kind_(Kind::Bool), flag_(flag) {}
  Value(char) = delete;  // a character is not a number here
  template <class T>
  Value(T*) = delete;  // no silent pointer-to-bool conversion
  // Unsigned numbers beyond int64 become floats, as they do when read.
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T number) noexcept : kind_(Kind::Int), int_(static_cast<std::int64_t>(number)) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (number > static_cast<T>(std::numeric_limits<std::int64_t>::max())) {
        kind_ = Kind::Double;
        double_ = static_cast<double>(number);
      }
    }
  }
  template <std::floating_point T>
  Value(T number) noexcept : kind_(Kind::Double), double_(static_cast<double>(number)) {}
  Value(const char* text) : kind_(Kind::String), string_(text) {}
  Value(std::string_view text) : kind_(Kind::String), string_(text) {}
  Value(std::string text) noexcept : kind_(Kind::String), string_(std::move(text)) {}
  Value(List items) noexcept;
  Value(Map entries) noexcept;

  Value(const Value& other);
  Value(Value&& other) noexcept;
  // Takes its argument by value, so assigning a value's own child is safe.
  Value& operator=(Value other) noexcept;
  ~Value() { destroy(); }

  Kind kind() const { return kind_; }
  // "null", "bool", "int", "float", "string", "list" or "map", for messages.
  std::string_view kindName() const;
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isInt() const { return kind() == Kind::Int; }
  bool isDouble() const { return kind() == Kind::Double; }
  bool isNumber() const { return isInt() || isDouble(); }
  bool isString() const { return kind() == Kind::String; }
  bool isList() const { return kind() == Kind::List; }
  bool isMap() const { return kind() == Kind::Map; }
  bool isScalar() const { return !isList() && !isMap(); }

  // Lenient reads: the fallback when the value has another kind.
  bool asBool(bool fallback = false) const;
  // An int, or a double with an integral value in range.
  std::int64_t asInt(std::int64_t fallback = 0) const;
  // A double, or an int converted.
  double asDouble(double fallback = 0) const;
  const std::string& asString() const;  // "" when not a string
  const List& asList() const;           // empty when not a list
  const Map& asMap() const;             // empty when not a map
  // A scalar as text: strings as they are, numbers and bools as YAML writes
  // them, "" for null and for lists and maps.
  std::string scalarText() const;

  // Entries of a map or items of a list; 0 for anything else.
  std::size_t size() const;
  const Value* find(std::string_view key) const;  // nullptr when missing or not a map
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  const Value& get(std::string_view key) const;  // null value when missing or not a map
  const Value& item(std::size_t index) const;    // null value when out of range or not a list

  // The list or map under `key` for editing in place; nullptr when the key
  // is missing, this is not a map, or the value there has another kind.
  List* findList(std::string_view key);
  const List* findList(std::string_view key) const;
  Map* findMap(std::string_view key);
  const Map* findMap(std::string_view key) const;

  // Typed access for edits: nullptr when the value has another kind.
  List* ifList() { return kind_ == Kind::List ? &list_ : nullptr; }
  const List* ifList() const { return kind_ == Kind::List ? &list_ : nullptr; }
  Map* ifMap();
  const Map* ifMap() const;
  std::string* ifString() { return kind_ == Kind::String ? &string_ : nullptr; }
  // Turn the value into an empty list/map unless it already is one.
  List& makeList();
  Map& makeMap();

  // Map edits; a value that is not a map becomes an empty map first.
  Value& set(std::string_view key, Value value);
  Value& slot(std::string_view key);
  bool erase(std::string_view key);  // false when missing or not a map
  // List edit; a value that is not a list becomes an empty list first.
  Value& push(Value item);

  // Same kind and equal content; maps compare as mappings (order aside),
  // and NaN equals NaN so that a tree always equals its copy.
  friend bool operator==(const Value& left, const Value& right);

 private:
  // Inline: trees are built and torn down node by node, so these are hot.
  void destroy() noexcept {
    if (kind_ >= Kind::String) destroyContent();
    kind_ = Kind::Null;
  }
  void destroyContent() noexcept;
  void moveFrom(Value& other) noexcept;

  Kind kind_ = Kind::Null;
  union {
    bool flag_;
    std::int64_t int_;
    double double_;
    std::string string_;
    List list_;
    Map map_;
  };
};

struct MapEntry {
  std::string key;
  Value value;
};

// Defined once MapEntry is complete: clang instantiates vector's members here.
inline std::size_t Map::size() const { return entries_.size(); }
inline void Map::reserve(std::size_t count) { entries_.reserve(count); }

inline Value::Value(Value&& other) noexcept { moveFrom(other); }

inline void Value::moveFrom(Value& other) noexcept {
  kind_ = other.kind_;
  switch (kind_) {
    case Kind::Null: break;
    case Kind::Bool: flag_ = other.flag_; break;
    case Kind::Int: int_ = other.int_; break;
    case Kind::Double: double_ = other.double_; break;
    case Kind::String: new (&string_) std::string(std::move(other.string_)); break;
    case Kind::List: new (&list_) List(std::move(other.list_)); break;
    case Kind::Map: new (&map_) Map(std::move(other.map_)); break;
  }
}

inline Map* Value::ifMap() { return kind_ == Kind::Map ? &map_ : nullptr; }
inline const Map* Value::ifMap() const { return kind_ == Kind::Map ? &map_ : nullptr; }

inline Map::iterator Map::begin() { return entries_.begin(); }
inline Map::iterator Map::end() { return entries_.end(); }
inline Map::const_iterator Map::begin() const { return entries_.begin(); }
inline Map::const_iterator Map::end() const { return entries_.end(); }

inline const Value* Map::find(std::string_view key) const {
  for (const MapEntry& entry : entries_) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

inline Value* Map::find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

inline Value& Map::appendUnchecked(std::string key, Value value) {
  return entries_.emplace_back(std::move(key), std::move(value)).value;
}

}  // namespace base
