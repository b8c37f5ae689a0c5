#include "client/web_support_records.h"

#include "client/bridge_json.h"

namespace client {

base::Result<HTTPProxyRequest> httpProxyRequestFromJson(const nlohmann::json& json) {
  return bridge::decodeRecord<HTTPProxyRequest>(json, "HTTPProxyRequest", [](auto& reader, auto& record) {
    reader.read("method", record.Method);
    reader.read("url", record.URL);
    reader.read("headers", record.Headers);
    reader.read("body", record.Body);
  });
}

base::Result<GetOSSConfigRequest> getOSSConfigRequestFromJson(const nlohmann::json& json) {
  return bridge::decodeRecord<GetOSSConfigRequest>(json, "GetOSSConfigRequest",
                                           [](auto& reader, auto& record) { reader.read("oss_urls", record.OSSURLs); });
}

base::Result<GetOfficialAppsConfigRequest> getOfficialAppsConfigRequestFromJson(const nlohmann::json& json) {
  return bridge::decodeRecord<GetOfficialAppsConfigRequest>(
      json, "GetOfficialAppsConfigRequest", [](auto& reader, auto& record) { reader.read("urls", record.URLs); });
}

nlohmann::json toJson(const config::OSSConfig& config) {
  return {{"api", config.API.empty() ? nlohmann::json() : nlohmann::json(config.API)}, {"path", config.Path}};
}

nlohmann::json toJson(const HTTPProxyResponse& response) {
  return {{"success", response.Success},
          {"message", response.Message},
          {"status", response.Status},
          {"headers", response.Headers ? nlohmann::json(*response.Headers) : nlohmann::json()},
          {"body", response.Body}};
}

nlohmann::json toJson(const GetOSSConfigResponse& response) {
  nlohmann::json json = {{"success", response.Success}, {"message", response.Message}};
  if (response.Data) json["data"] = toJson(*response.Data);
  return json;
}

nlohmann::json toJson(const GetOfficialAppsConfigResponse& response) {
  nlohmann::json json = {{"success", response.Success}, {"message", response.Message}};
  if (response.Data) json["data"] = *response.Data;
  return json;
}

}  // namespace client
