// The records the page sends through the bridge: each method's argument
// decoded from any JSON value, an error or a record, never a crash.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

#include "client/account_records.h"
#include "client/connection_records.h"
#include "client/tun_records.h"
#include "client/web_support_records.h"

namespace {

void decodeEveryRecord(const nlohmann::json& argument) {
  (void)client::loginRequestFromJson(argument);
  (void)client::getNodesRequestFromJson(argument);
  (void)client::connectRequestFromJson(argument);
  (void)client::switchModeRequestFromJson(argument);
  (void)client::getRuleFileRequestFromJson(argument);
  (void)client::setRuleFileRequestFromJson(argument);
  (void)client::testNodePingRequestFromJson(argument);
  (void)client::hostFromJson(argument);
  (void)client::tunConfigRequestFromJson(argument);
  (void)client::flagFromJson(argument);
  (void)client::httpProxyRequestFromJson(argument);
  (void)client::getOSSConfigRequestFromJson(argument);
  (void)client::getOfficialAppsConfigRequestFromJson(argument);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto json = nlohmann::json::parse(data, data + size, nullptr, false);
  if (json.is_discarded()) return 0;
  decodeEveryRecord(json);
  // A call's arguments arrive as a list, one record each.
  if (json.is_array()) {
    for (const auto& argument : json) decodeEveryRecord(argument);
  }
  return 0;
}
