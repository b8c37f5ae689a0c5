#include "base/json.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/utf8.h"

namespace base {

namespace {

// Builds the tree from nlohmann's SAX events, with a depth bound.
class JsonTreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit JsonTreeBuilder(std::size_t maxDepth) : maxDepth_(maxDepth) {}

  bool null() override { return add(Value()); }
  bool boolean(bool flag) override { return add(Value(flag)); }
  bool number_integer(number_integer_t number) override { return add(Value(number)); }
  bool number_unsigned(number_unsigned_t number) override {
    if (number > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return add(Value(static_cast<double>(number)));
    }
    return add(Value(static_cast<std::int64_t>(number)));
  }
  bool number_float(number_float_t number, const string_t&) override { return add(Value(number)); }
  bool string(string_t& text) override { return add(Value(std::move(text))); }
  bool binary(binary_t& bytes) override { return add(Value(std::string(bytes.begin(), bytes.end()))); }
  bool start_object(std::size_t) override { return open(Value(Map())); }
  bool key(string_t& key) override {
    stack_.back().key = std::move(key);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value(List())); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    std::string_view message = error.what();
    // "[json.exception.parse_error.101] parse error at ..." loses its tag.
    if (std::size_t tagEnd = message.find("] "); message.starts_with("[json.") && tagEnd != message.npos) {
      message.remove_prefix(tagEnd + 2);
    }
    error_ = "json: " + toValidUtf8(message);
    return false;
  }

  const std::string& error() const { return error_; }
  Value takeRoot() { return std::move(root_); }

 private:
  // An open array or object; objects hold their pending key, and large ones
  // an index from key to position so that repeated keys stay cheap to find.
  struct Frame {
    Value container;
    std::string key;
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
  };
  static constexpr std::size_t kLinearKeyLimit = 16;

  bool open(Value container) {
    if (stack_.size() >= maxDepth_) {
      error_ = "json: nesting deeper than " + std::to_string(maxDepth_) + " levels";
      return false;
    }
    stack_.push_back(Frame{std::move(container), {}, nullptr});
    return true;
  }

  bool close() {
    Value done = std::move(stack_.back().container);
    stack_.pop_back();
    return add(std::move(done));
  }

  bool add(Value value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Frame& frame = stack_.back();
    if (List* items = frame.container.ifList()) {
      items->push_back(std::move(value));
      return true;
    }
    setEntry(frame, std::move(value));
    return true;
  }

  // A repeated key keeps its first position and takes the last value.
  static void setEntry(Frame& frame, Value value) {
    Map& map = *frame.container.ifMap();
    if (!frame.index && map.size() < kLinearKeyLimit) {
      map.set(frame.key, std::move(value));
      return;
    }
    if (!frame.index) {
      frame.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
      for (std::size_t position = 0; position < map.size(); ++position) {
        frame.index->emplace(map.entries()[position].key, position);
      }
    }
    auto [found, inserted] = frame.index->emplace(frame.key, map.size());
    if (!inserted) {
      map.entries()[found->second].value = std::move(value);
      return;
    }
    map.appendUnchecked(std::move(frame.key), std::move(value));
  }

  std::size_t maxDepth_;
  std::vector<Frame> stack_;
  Value root_;
  std::string error_;
};

template <class Json>
Json toJsonValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return nullptr;
    case Value::Kind::Bool: return value.asBool();
    case Value::Kind::Int: return value.asInt();
    case Value::Kind::Double: return value.asDouble();
    case Value::Kind::String: return value.asString();
    case Value::Kind::List: {
      Json array = Json::array();
      for (const Value& item : value.asList()) array.push_back(toJsonValue<Json>(item));
      return array;
    }
    case Value::Kind::Map: {
      Json object = Json::object();
      for (const auto& [key, child] : value.asMap()) object[key] = toJsonValue<Json>(child);
      return object;
    }
  }
  return nullptr;
}

}  // namespace

Result<Value> parseJson(std::string_view text, std::size_t maxDepth) {
  JsonTreeBuilder builder(maxDepth);
  bool parsed = nlohmann::json::sax_parse(text, &builder);
  if (!parsed) return fail(builder.error().empty() ? "json: invalid document" : builder.error());
  return builder.takeRoot();
}

std::string toJson(const Value& value, int indent) {
  return toJsonValue<nlohmann::ordered_json>(value).dump(indent, ' ', false,
                                                         nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::json toNlohmann(const Value& value) { return toJsonValue<nlohmann::json>(value); }

Value fromNlohmann(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::boolean: return Value(json.get<bool>());
    case nlohmann::json::value_t::number_integer: return Value(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      auto number = json.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Value(static_cast<double>(number));
      }
      return Value(static_cast<std::int64_t>(number));
    }
    case nlohmann::json::value_t::number_float: return Value(json.get<double>());
    case nlohmann::json::value_t::string: return Value(json.get<std::string>());
    case nlohmann::json::value_t::binary: {
      const auto& bytes = json.get_binary();
      return Value(std::string(bytes.begin(), bytes.end()));
    }
    case nlohmann::json::value_t::array: {
      List items;
      items.reserve(json.size());
      for (const auto& item : json) items.push_back(fromNlohmann(item));
      return Value(std::move(items));
    }
    case nlohmann::json::value_t::object: {
      Map entries;
      entries.reserve(json.size());
      for (const auto& [key, item] : json.items()) entries.appendUnchecked(key, fromNlohmann(item));
      return Value(std::move(entries));
    }
    default: return Value();
  }
}

}  // namespace base
