#include "client/bridge_json.h"

#include <fmt/format.h>

namespace client::bridge {
namespace {

const char* typeName(const nlohmann::json& value) {
  if (value.is_number()) return "number";
  return value.type_name();
}

}  // namespace

FieldReader::FieldReader(const nlohmann::json& object, std::string recordName)
    : object_(object), recordName_(std::move(recordName)) {}

const nlohmann::json* FieldReader::find(const char* key) {
  if (!object_.is_object()) return nullptr;
  auto found = object_.find(key);
  if (found == object_.end() || found->is_null()) return nullptr;
  return &*found;
}

void FieldReader::mismatch(const char* key, const char* expected) {
  if (!error_.empty()) return;
  error_ = fmt::format("json: cannot unmarshal {} into field {}.{} of type {}", typeName(object_.at(key)),
                       recordName_, key, expected);
}

void FieldReader::read(const char* key, std::string& field) {
  if (auto* value = find(key)) value->is_string() ? void(field = value->get<std::string>()) : mismatch(key, "string");
}

void FieldReader::read(const char* key, bool& field) {
  if (auto* value = find(key)) value->is_boolean() ? void(field = value->get<bool>()) : mismatch(key, "bool");
}

void FieldReader::read(const char* key, std::int64_t& field) {
  if (auto* value = find(key)) {
    value->is_number_integer() ? void(field = value->get<std::int64_t>()) : mismatch(key, "int64");
  }
}

void FieldReader::read(const char* key, std::vector<std::string>& field) {
  auto* value = find(key);
  if (!value) return;
  if (!value->is_array()) return mismatch(key, "[]string");
  std::vector<std::string> items;
  for (const auto& item : *value) {
    if (!item.is_string()) return mismatch(key, "[]string");
    items.push_back(item.get<std::string>());
  }
  field = std::move(items);
}

void FieldReader::read(const char* key, std::map<std::string, std::string>& field) {
  auto* value = find(key);
  if (!value) return;
  if (!value->is_object()) return mismatch(key, "map[string]string");
  std::map<std::string, std::string> entries;
  for (const auto& [name, item] : value->items()) {
    if (!item.is_string()) return mismatch(key, "map[string]string");
    entries[name] = item.get<std::string>();
  }
  field = std::move(entries);
}

base::Result<void> FieldReader::result() const {
  if (error_.empty()) return {};
  return base::fail(error_);
}

base::Result<void> expectObject(const nlohmann::json& argument, const std::string& recordName) {
  if (argument.is_object() || argument.is_null()) return {};
  return base::fail(fmt::format("json: cannot unmarshal {} into {}", typeName(argument), recordName));
}

}  // namespace client::bridge
