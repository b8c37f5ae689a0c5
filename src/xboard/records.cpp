#include "xboard/records.h"

#include "xboard/go_json.h"

namespace xboard {
namespace {

nlohmann::json optionalNumber(const std::optional<std::int64_t>& number) {
  return number ? nlohmann::json(*number) : nlohmann::json(nullptr);
}

base::Result<void> readPlan(const nlohmann::json& json, const std::string& fieldPath, Plan& plan) {
  gojson::ObjectReader reader(json, "xboard.Plan", fieldPath);
  reader.integer("id", plan.ID, "int");
  reader.text("name", plan.Name);
  return reader.result();
}

}  // namespace

nlohmann::json toJson(const Plan& plan) { return {{"id", plan.ID}, {"name", plan.Name}}; }

nlohmann::json toJson(const SubscribeInfo& info) {
  nlohmann::json json = {
      {"plan_id", info.PlanID},
      {"token", info.Token},
      {"expired_at", optionalNumber(info.ExpiredAt)},
      {"transfer_enable", info.TransferEnable},
      {"u", info.Upload},
      {"d", info.Download},
      {"email", info.Email},
      {"subscribe_url", info.SubscribeURL},
  };
  if (!info.PlanName.empty()) json["plan_name"] = info.PlanName;
  if (info.Plan) json["plan"] = toJson(*info.Plan);
  return json;
}

nlohmann::json toJson(const UserInfo& info) {
  return {
      {"email", info.Email},
      {"uuid", info.UUID},
      {"plan_id", info.PlanID},
      {"expired_at", optionalNumber(info.ExpiredAt)},
      {"transfer_enable", info.TransferEnable},
      {"u", info.Upload},
      {"d", info.Download},
  };
}

nlohmann::json toJson(const Node& node) {
  return {
      {"tag", node.Tag},         {"name", node.Name}, {"type", node.Type}, {"address", node.Address},
      {"port", node.Port},       {"encryption", node.Encryption},          {"uuid", node.UUID},
      {"country", node.Country},
  };
}

nlohmann::json toJson(const PackageInfo& package) {
  nlohmann::json nodes = nullptr;
  if (!package.Nodes.empty()) {
    nodes = nlohmann::json::array();
    for (const Node& node : package.Nodes) nodes.push_back(toJson(node));
  }
  return {
      {"package_name", package.PackageName},
      {"uuid", package.UUID},
      {"next_due_date", package.NextDueDate ? nlohmann::json(*package.NextDueDate) : nlohmann::json(nullptr)},
      {"transfer_enable", package.TransferEnable},
      {"upload", package.Upload},
      {"download", package.Download},
      {"nodes", nodes},
  };
}

base::Result<SubscribeInfo> subscribeInfoFromJson(const nlohmann::json& json) {
  SubscribeInfo info;
  gojson::ObjectReader reader(json, "xboard.SubscribeInfo", "SubscribeInfo");
  reader.integer("plan_id", info.PlanID, "int");
  reader.text("token", info.Token);
  reader.optionalInteger("expired_at", info.ExpiredAt);
  reader.integer("transfer_enable", info.TransferEnable);
  reader.integer("u", info.Upload);
  reader.integer("d", info.Download);
  reader.text("email", info.Email);
  reader.text("subscribe_url", info.SubscribeURL);
  reader.text("plan_name", info.PlanName);
  if (const nlohmann::json* plan = reader.nested("plan")) {
    Plan record;
    const auto planRead = readPlan(*plan, reader.fieldPath("plan"), record);
    reader.adopt(planRead);
    if (planRead) info.Plan = record;
  }
  if (auto read = reader.result(); !read) return std::unexpected(read.error());
  return info;
}

}  // namespace xboard
