#include "client/web_support_records.h"

#include "client/bridge_json.h"

namespace client {
namespace {

template <class Record, class Fill>
base::Result<Record> decodeRecord(const nlohmann::json& json, const char* name, Fill fill) {
  if (auto shape = bridge::expectObject(json, name); !shape) return std::unexpected(shape.error());
  Record record;
  bridge::FieldReader reader(json, name);
  fill(reader, record);
  if (auto checked = reader.result(); !checked) return std::unexpected(checked.error());
  return record;
}

}  // namespace

base::Result<HTTPProxyRequest> httpProxyRequestFromJson(const nlohmann::json& json) {
  return decodeRecord<HTTPProxyRequest>(json, "HTTPProxyRequest", [](auto& reader, auto& record) {
    reader.read("method", record.Method);
    reader.read("url", record.URL);
    reader.read("headers", record.Headers);
    reader.read("body", record.Body);
  });
}

base::Result<GetOSSConfigRequest> getOSSConfigRequestFromJson(const nlohmann::json& json) {
  return decodeRecord<GetOSSConfigRequest>(json, "GetOSSConfigRequest",
                                           [](auto& reader, auto& record) { reader.read("oss_urls", record.OSSURLs); });
}

base::Result<GetOfficialAppsConfigRequest> getOfficialAppsConfigRequestFromJson(const nlohmann::json& json) {
  return decodeRecord<GetOfficialAppsConfigRequest>(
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
