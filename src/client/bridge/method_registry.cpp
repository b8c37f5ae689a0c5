#include "client/bridge/method_registry.h"

#include <fmt/format.h>

namespace client::bridge {
namespace {

const char* typeName(const nlohmann::json& value) {
  if (value.is_number()) return "number";
  return value.type_name();
}

base::Error typeMismatch(const nlohmann::json& argument, const char* expected) {
  return base::Error(fmt::format("json: cannot unmarshal {} into Go value of type {}", typeName(argument), expected));
}

}  // namespace

void MethodRegistry::add(std::string name, Handler handler) { handlers_[std::move(name)] = std::move(handler); }

const Handler* MethodRegistry::find(std::string_view name) const {
  auto found = handlers_.find(name);
  return found == handlers_.end() ? nullptr : &found->second;
}

std::vector<std::string> MethodRegistry::names() const {
  std::vector<std::string> names;
  for (const auto& [name, handler] : handlers_) names.push_back(name);
  return names;
}

nlohmann::json failedResult(std::string message) { return {{"success", false}, {"message", std::move(message)}}; }

base::Result<std::string> textArgument(const nlohmann::json& argument) {
  if (argument.is_null()) return std::string();
  if (!argument.is_string()) return std::unexpected(typeMismatch(argument, "string"));
  return argument.get<std::string>();
}

base::Result<bool> booleanArgument(const nlohmann::json& argument) {
  if (argument.is_null()) return false;
  if (!argument.is_boolean()) return std::unexpected(typeMismatch(argument, "bool"));
  return argument.get<bool>();
}

}  // namespace client::bridge
