#pragma once
// Records of the connection and node-test methods as they cross the bridge.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/value.h"

namespace client {

struct ConnectRequest {
  std::string NodeTag;     // "node_tag"
  std::string Mode;        // "mode"
  base::Value ClashConfig;  // "clash_config", a mapping; null when absent
};

struct ConnectResponse {
  bool Success = false;  // "success"
  std::string Message;   // "message"
};

struct SwitchModeRequest {
  std::string Mode;  // "mode"
};

struct SwitchModeResponse {
  bool Success = false;  // "success"
  std::string Message;   // "message"
  std::string Mode;      // "mode", left out when empty
};

// The rule overrides of a profile; each list left out when empty.
struct RuleFileRecord {
  std::vector<std::string> Prepend;  // "prepend"
  std::vector<std::string> Append;   // "append"
  std::vector<std::string> Delete;   // "delete"
};

struct GetRuleFileRequest {
  std::string ProfileID;  // "profile_id"
};

struct GetRuleFileResponse {
  bool Success = false;                // "success"
  std::string Message;                 // "message"
  std::optional<RuleFileRecord> Data;  // "data", left out when none
};

struct SetRuleFileRequest {
  std::string ProfileID;    // "profile_id"
  RuleFileRecord RuleFile;  // "rule_file"
};

struct SetRuleFileResponse {
  bool Success = false;  // "success"
  std::string Message;   // "message"
};

struct TestNodePingRequest {
  std::string Tag;            // "tag"
  std::string Address;        // "address"
  std::int64_t Port = 0;      // "port"
  std::int64_t TimeoutMs = 0;  // "timeout_ms"; 0 or less means 5000
};

struct TestNodePingResponse {
  bool Success = false;      // "success"
  std::string Message;       // "message", left out when empty
  std::int64_t DelayMs = 0;  // "delay_ms", left out when 0
};

base::Result<ConnectRequest> connectRequestFromJson(const nlohmann::json& json);
base::Result<SwitchModeRequest> switchModeRequestFromJson(const nlohmann::json& json);
base::Result<GetRuleFileRequest> getRuleFileRequestFromJson(const nlohmann::json& json);
base::Result<SetRuleFileRequest> setRuleFileRequestFromJson(const nlohmann::json& json);
base::Result<TestNodePingRequest> testNodePingRequestFromJson(const nlohmann::json& json);
// PingIP's one argument: a JSON text (null is the empty text).
base::Result<std::string> hostFromJson(const nlohmann::json& json);

nlohmann::json toJson(const ConnectResponse& response);
nlohmann::json toJson(const SwitchModeResponse& response);
nlohmann::json toJson(const GetRuleFileResponse& response);
nlohmann::json toJson(const SetRuleFileResponse& response);
nlohmann::json toJson(const TestNodePingResponse& response);

}  // namespace client
