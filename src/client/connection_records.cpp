#include "client/connection_records.h"

#include "base/json.h"
#include "client/bridge_json.h"

namespace client {

using bridge::decodeRecord;

namespace {

void readRuleFile(bridge::FieldReader& reader, RuleFileRecord& file) {
  reader.read("prepend", file.Prepend);
  reader.read("append", file.Append);
  reader.read("delete", file.Delete);
}

nlohmann::json ruleFileJson(const RuleFileRecord& file) {
  nlohmann::json json = nlohmann::json::object();
  if (!file.Prepend.empty()) json["prepend"] = file.Prepend;
  if (!file.Append.empty()) json["append"] = file.Append;
  if (!file.Delete.empty()) json["delete"] = file.Delete;
  return json;
}

}  // namespace

base::Result<ConnectRequest> connectRequestFromJson(const nlohmann::json& json) {
  auto request = decodeRecord<ConnectRequest>(json, "ConnectRequest", [](bridge::FieldReader& reader,
                                                                         ConnectRequest& r) {
    reader.read("node_tag", r.NodeTag);
    reader.read("mode", r.Mode);
  });
  if (!request) return request;
  if (auto config = json.find("clash_config"); config != json.end() && !config->is_null()) {
    if (!config->is_object()) {
      return base::fail("ConnectRequest.clash_config: expected an object, got " + std::string(config->type_name()));
    }
    request->ClashConfig = base::fromNlohmann(*config);
  }
  return request;
}

base::Result<SwitchModeRequest> switchModeRequestFromJson(const nlohmann::json& json) {
  return decodeRecord<SwitchModeRequest>(json, "SwitchModeRequest", [](bridge::FieldReader& reader,
                                                                       SwitchModeRequest& r) {
    reader.read("mode", r.Mode);
  });
}

base::Result<GetRuleFileRequest> getRuleFileRequestFromJson(const nlohmann::json& json) {
  return decodeRecord<GetRuleFileRequest>(
      json, "GetRuleFileRequest",
      [](bridge::FieldReader& reader, GetRuleFileRequest& r) { reader.read("profile_id", r.ProfileID); });
}

base::Result<SetRuleFileRequest> setRuleFileRequestFromJson(const nlohmann::json& json) {
  auto request = decodeRecord<SetRuleFileRequest>(
      json, "SetRuleFileRequest",
      [](bridge::FieldReader& reader, SetRuleFileRequest& r) { reader.read("profile_id", r.ProfileID); });
  if (!request) return request;
  if (auto file = json.find("rule_file"); file != json.end() && !file->is_null()) {
    auto record = decodeRecord<RuleFileRecord>(*file, "RuleFile", readRuleFile);
    if (!record) return std::unexpected(record.error());
    request->RuleFile = std::move(*record);
  }
  return request;
}

base::Result<TestNodePingRequest> testNodePingRequestFromJson(const nlohmann::json& json) {
  return decodeRecord<TestNodePingRequest>(json, "TestNodePingRequest",
                                           [](bridge::FieldReader& reader, TestNodePingRequest& r) {
                                             reader.read("tag", r.Tag);
                                             reader.read("address", r.Address);
                                             reader.read("port", r.Port);
                                             reader.read("timeout_ms", r.TimeoutMs);
                                           });
}

base::Result<std::string> hostFromJson(const nlohmann::json& json) {
  if (json.is_null()) return std::string();
  if (!json.is_string()) return base::fail("PingIP: expected a string, got " + std::string(json.type_name()));
  return json.get<std::string>();
}

nlohmann::json toJson(const ConnectResponse& response) {
  return {{"success", response.Success}, {"message", response.Message}};
}

nlohmann::json toJson(const SwitchModeResponse& response) {
  nlohmann::json json = {{"success", response.Success}, {"message", response.Message}};
  if (!response.Mode.empty()) json["mode"] = response.Mode;
  return json;
}

nlohmann::json toJson(const GetRuleFileResponse& response) {
  nlohmann::json json = {{"success", response.Success}, {"message", response.Message}};
  if (response.Data) json["data"] = ruleFileJson(*response.Data);
  return json;
}

nlohmann::json toJson(const SetRuleFileResponse& response) {
  return {{"success", response.Success}, {"message", response.Message}};
}

nlohmann::json toJson(const TestNodePingResponse& response) {
  nlohmann::json json = {{"success", response.Success}};
  if (!response.Message.empty()) json["message"] = response.Message;
  if (response.DelayMs != 0) json["delay_ms"] = response.DelayMs;
  return json;
}

}  // namespace client
