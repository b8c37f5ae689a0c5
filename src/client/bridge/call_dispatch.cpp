#include "client/bridge/call_dispatch.h"

#include <exception>

#include "base/log.h"

namespace client::bridge {

nlohmann::json runHandler(const Handler& handler, std::string_view method, const nlohmann::json& argument) {
  try {
    return handler(argument);
  } catch (const std::exception& error) {
    base::logf("[Bridge] ❌ {} 执行出错: {}", method, error.what());
    return failedResult(std::string("internal error: ") + error.what());
  }
}

std::string jsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

base::Result<nlohmann::json> argumentFromBody(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return nlohmann::json();
  auto argument = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (argument.is_discarded()) return base::fail("the body is not JSON");
  return argument;
}

}  // namespace client::bridge
