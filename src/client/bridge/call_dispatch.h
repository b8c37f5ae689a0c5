#pragma once
// Running one call of the page and writing its answer.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "base/error.h"
#include "client/bridge/method_registry.h"

namespace client::bridge {

// Runs `handler`; an exception becomes a failed result, so the page's
// promise resolves and the process lives on.
nlohmann::json runHandler(const Handler& handler, std::string_view method, const nlohmann::json& argument);

// Compact JSON text; invalid UTF-8 inside texts (a forwarded binary body)
// becomes U+FFFD instead of an exception.
std::string jsonText(const nlohmann::json& value);

// The argument carried in a POST body: empty (or blank) is no argument.
base::Result<nlohmann::json> argumentFromBody(std::string_view body);

}  // namespace client::bridge
