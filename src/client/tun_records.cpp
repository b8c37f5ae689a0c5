#include "client/tun_records.h"

#include "client/bridge_json.h"

namespace client {

base::Result<TUNConfigRequest> tunConfigRequestFromJson(const nlohmann::json& json) {
  if (auto shape = bridge::expectObject(json, "TUNConfigRequest"); !shape) return std::unexpected(shape.error());
  // Missing keys are zero, as for every record from the page.
  TUNConfigRequest request{.Enable = false,
                           .Stack = "",
                           .AutoRoute = false,
                           .AutoRedirect = false,
                           .AutoDetectInterface = false,
                           .DNSHijack = {},
                           .Device = "",
                           .MTU = 0,
                           .StrictRoute = false,
                           .RouteExcludeAddress = {}};
  bridge::FieldReader reader(json, "TUNConfigRequest");
  reader.read("enable", request.Enable);
  reader.read("stack", request.Stack);
  reader.read("autoRoute", request.AutoRoute);
  reader.read("autoRedirect", request.AutoRedirect);
  reader.read("autoDetectInterface", request.AutoDetectInterface);
  reader.read("dnsHijack", request.DNSHijack);
  reader.read("device", request.Device);
  reader.read("mtu", request.MTU);
  reader.read("strictRoute", request.StrictRoute);
  reader.read("routeExcludeAddress", request.RouteExcludeAddress);
  if (auto checked = reader.result(); !checked) return std::unexpected(checked.error());
  return request;
}

nlohmann::json toJson(const mihomo::TUNConfig& config) {
  return nlohmann::ordered_json{{"enable", config.Enable},
                                {"stack", config.Stack},
                                {"autoRoute", config.AutoRoute},
                                {"autoRedirect", config.AutoRedirect},
                                {"autoDetectInterface", config.AutoDetectInterface},
                                {"dnsHijack", config.DNSHijack},
                                {"device", config.Device},
                                {"mtu", config.MTU},
                                {"strictRoute", config.StrictRoute},
                                {"routeExcludeAddress", config.RouteExcludeAddress}};
}

nlohmann::json toJson(const TUNConfigResponse& response) {
  nlohmann::json json{{"success", response.Success}, {"message", response.Message}};
  if (response.Config) json["config"] = toJson(*response.Config);
  if (response.RequiresReconnect) json["requiresReconnect"] = true;
  return json;
}

base::Result<bool> flagFromJson(const nlohmann::json& json) {
  if (json.is_null()) return false;
  if (!json.is_boolean()) {
    return base::fail("json: cannot unmarshal " + std::string(json.type_name()) + " into Go value of type bool");
  }
  return json.get<bool>();
}

}  // namespace client
