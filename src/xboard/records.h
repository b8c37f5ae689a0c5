#pragma once
// The panel's account records and the package with its nodes, as the panel
// sends them and as they cross the bridge to the page (json names below).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace xboard {

struct Plan {
  std::int64_t ID = 0;  // "id"
  std::string Name;     // "name"

  bool operator==(const Plan&) const = default;
};

// The "data" of the panel's subscription answer.
struct SubscribeInfo {
  std::int64_t PlanID = 0;                // "plan_id"
  std::string Token;                      // "token"
  std::optional<std::int64_t> ExpiredAt;  // "expired_at", Unix seconds; null when none
  std::int64_t TransferEnable = 0;        // "transfer_enable", bytes
  std::int64_t Upload = 0;                // "u"
  std::int64_t Download = 0;              // "d"
  std::string Email;                      // "email"
  std::string SubscribeURL;               // "subscribe_url"
  std::string PlanName;                   // "plan_name", left out when empty
  std::optional<::xboard::Plan> Plan;     // "plan", left out when absent

  bool operator==(const SubscribeInfo&) const = default;
};

// Account summary built from the subscription record.
struct UserInfo {
  std::string Email;                      // "email"
  std::string UUID;                       // "uuid"
  std::int64_t PlanID = 0;                // "plan_id"
  std::optional<std::int64_t> ExpiredAt;  // "expired_at"
  std::int64_t TransferEnable = 0;        // "transfer_enable"
  std::int64_t Upload = 0;                // "u"
  std::int64_t Download = 0;              // "d"

  bool operator==(const UserInfo&) const = default;
};

struct Node {
  std::string Tag;         // "tag": the proxy's name in the configuration
  std::string Name;        // "name": display name
  std::string Type;        // "type"
  std::string Address;     // "address"
  std::int64_t Port = 0;   // "port"
  std::string Encryption;  // "encryption"
  std::string UUID;        // "uuid": the node's credential
  std::string Country;     // "country": two upper-case letters or ""

  bool operator==(const Node&) const = default;
};

struct PackageInfo {
  std::string PackageName;                 // "package_name"
  std::string UUID;                        // "uuid"
  std::optional<std::string> NextDueDate;  // "next_due_date", "YYYY-MM-DD" local time; null when none
  std::int64_t TransferEnable = 0;         // "transfer_enable"
  std::int64_t Upload = 0;                 // "upload"
  std::int64_t Download = 0;               // "download"
  std::vector<Node> Nodes;                 // "nodes"; null when empty

  bool operator==(const PackageInfo&) const = default;
};

nlohmann::json toJson(const Plan& plan);
nlohmann::json toJson(const SubscribeInfo& info);
nlohmann::json toJson(const UserInfo& info);
nlohmann::json toJson(const Node& node);
nlohmann::json toJson(const PackageInfo& package);

// Decodes the subscription record as Go's encoding/json would: unknown keys
// are ignored, null leaves a field empty, a value of the wrong type fails
// ("json: cannot unmarshal string into Go struct field SubscribeInfo.plan_id
// of type int").
base::Result<SubscribeInfo> subscribeInfoFromJson(const nlohmann::json& json);

}  // namespace xboard
