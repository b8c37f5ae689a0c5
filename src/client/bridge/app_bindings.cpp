#include "client/bridge/app_bindings.h"

#include "client/account_records.h"
#include "client/connection_records.h"
#include "client/tun_records.h"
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
  registry.add("Connect", withArgument(connectRequestFromJson, [&app](const ConnectRequest& request) {
                 return toJson(app.Connect(request));
               }));
  registry.add("Disconnect", withoutArgument([&app] { return toJson(app.Disconnect()); }));
  registry.add("RestartCore", withoutArgument([&app] { return toJson(app.RestartCore()); }));
  registry.add("SwitchMode", withArgument(switchModeRequestFromJson, [&app](const SwitchModeRequest& request) {
                 return toJson(app.SwitchMode(request));
               }));
  registry.add("GetStatus", withoutArgument([&app] { return app.GetStatus(); }));
  registry.add("GetRuleFile", withArgument(getRuleFileRequestFromJson, [&app](const GetRuleFileRequest& request) {
                 return toJson(app.GetRuleFile(request));
               }));
  registry.add("SetRuleFile", withArgument(setRuleFileRequestFromJson, [&app](const SetRuleFileRequest& request) {
                 return toJson(app.SetRuleFile(request));
               }));
  registry.add("PingIP", withArgument(hostFromJson, [&app](const std::string& host) { return app.PingIP(host); }));
  registry.add("TestNodeTCPing", withArgument(testNodePingRequestFromJson, [&app](const TestNodePingRequest& request) {
                 return toJson(app.TestNodeTCPing(request));
               }));
  registry.add("TestNodeRealConnect",
               withArgument(testNodePingRequestFromJson, [&app](const TestNodePingRequest& request) {
                 return toJson(app.TestNodeRealConnect(request));
               }));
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
  registry.add("GetTUNConfig", withoutArgument([&app] { return toJson(app.GetTUNConfig()); }));
  registry.add("SetTUNConfig", withArgument(tunConfigRequestFromJson, [&app](const TUNConfigRequest& request) {
                 return toJson(app.SetTUNConfig(request));
               }));
  registry.add("CheckTunPermissions", withoutArgument([&app] { return app.CheckTunPermissions(); }));
  registry.add("GrantTunPermissions", withoutArgument([&app] { return app.GrantTunPermissions(); }));
  registry.add("SetupFirewall", withoutArgument([&app] { return app.SetupFirewall(); }));
  registry.add("RestartAsAdmin", withArgument(flagFromJson, [&app](bool flag) { return app.RestartAsAdmin(flag); }));
  registry.add("TryInstallService", withoutArgument([&app] { return app.TryInstallService(); }));
  registry.add("SetAllowLAN", withArgument(flagFromJson, [&app](bool allow) { return app.SetAllowLAN(allow); }));
  registry.add("SetStartAtLogin",
               withArgument(flagFromJson, [&app](bool enable) { return app.SetStartAtLogin(enable); }));
  registry.add("ShowWindow", withoutArgument([&app] {
                 app.ShowWindow();
                 return nlohmann::json();
               }));
  registry.add("Quit", withoutArgument([&app] {
                 app.Quit();
                 return nlohmann::json();
               }));
}

}  // namespace client::bridge
