#pragma once
// The methods the page may call, by name. A handler takes the call's one JSON
// argument (object, text, boolean, or null when none was sent) and returns
// the JSON result; failures travel inside the result, so a handler never
// fails towards the page.
//
// Registering a bound method is one line:
//   registry.add("Login", withArgument(loginRequestFromJson,
//                                      [&app](const LoginRequest& r) { return toJson(app.Login(r)); }));
//   registry.add("GetStatus", withoutArgument([&app] { return app.GetStatus(); }));

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace client::bridge {

using Handler = std::function<nlohmann::json(const nlohmann::json& argument)>;

// The registry is filled before the server starts and only read afterwards,
// so lookups from many threads need no lock.
class MethodRegistry {
 public:
  // A later registration of the same name replaces the earlier one.
  void add(std::string name, Handler handler);
  // nullptr for a name nobody registered.
  const Handler* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

// {"success": false, "message": message}: the page's promise resolves with it.
nlohmann::json failedResult(std::string message);

// Plain arguments of the page: null means the zero value ("" or false), as a
// missing argument does; any other type is an error naming the type met.
base::Result<std::string> textArgument(const nlohmann::json& argument);
base::Result<bool> booleanArgument(const nlohmann::json& argument);

// A method with one argument: `decode` (JSON → Result<T>) runs first and its
// error becomes the failed result; `call` gets the decoded value.
template <class Decode, class Call>
Handler withArgument(Decode decode, Call call) {
  return [decode = std::move(decode), call = std::move(call)](const nlohmann::json& argument) -> nlohmann::json {
    auto decoded = decode(argument);
    if (!decoded) return failedResult(decoded.error().message());
    return call(*decoded);
  };
}

// A method without an argument; whatever the page sends along is ignored.
template <class Call>
Handler withoutArgument(Call call) {
  return [call = std::move(call)](const nlohmann::json&) -> nlohmann::json { return call(); };
}

}  // namespace client::bridge
