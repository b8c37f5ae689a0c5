#include "client/bridge/app_bindings.h"

#include "client/account_records.h"
#include "client/web_support_records.h"

namespace client::bridge {

// One line per method: decode the argument (a wrong JSON type becomes a
// failed result), call App, encode the result under its json names.
void registerAppMethods(MethodRegistry& registry, App& app) {
  registry.add("Login", withArgument(loginRequestFromJson, [&app](const LoginRequest& request) {
                 return toJson(app.Login(request));
               }));
  registry.add("Logout", withoutArgument([&app] { return app.Logout(); }));
  registry.add("GetNodes", withArgument(getNodesRequestFromJson, [&app](const GetNodesRequest& request) {
                 return toJson(app.GetNodes(request));
               }));
  registry.add("GetUserConfig", withoutArgument([&app] { return app.GetUserConfig(); }));
  registry.add("HTTPProxy", withArgument(httpProxyRequestFromJson, [&app](const HTTPProxyRequest& request) {
                 return toJson(app.HTTPProxy(request));
               }));
  registry.add("GetOSSConfig", withArgument(getOSSConfigRequestFromJson, [&app](const GetOSSConfigRequest& request) {
                 return toJson(app.GetOSSConfig(request));
               }));
  registry.add("GetOfficialAppsConfig",
               withArgument(getOfficialAppsConfigRequestFromJson, [&app](const GetOfficialAppsConfigRequest& request) {
                 return toJson(app.GetOfficialAppsConfig(request));
               }));
  registry.add("GetVersion", withoutArgument([&app] { return nlohmann::json(app.GetVersion()); }));
  registry.add("GetPlatform", withoutArgument([&app] { return nlohmann::json(app.GetPlatform()); }));
}

}  // namespace client::bridge
