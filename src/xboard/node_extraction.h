#pragma once
// From a subscription's configuration tree to the node list the page shows:
// Clash Meta ("proxies") and sing-box ("outbounds") formats, display names
// and two-letter country codes. Unusable elements are skipped silently.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "xboard/records.h"

namespace xboard {

// Fails with "配置中缺少 proxies" when "proxies" is not a list.
base::Result<std::vector<Node>> extractNodesFromClashMeta(const base::Value& config);
// Fails with "配置中缺少 outbounds" when "outbounds" is not a list.
base::Result<std::vector<Node>> extractNodesFromSingBox(const base::Value& config);

// Nodes of either format: sing-box when "outbounds" is a list, else Clash
// Meta when "proxies" is; otherwise
// "配置格式不支持：既不是 Sing-Box 也不是 Clash Meta".
base::Result<std::vector<Node>> extractNodes(const base::Value& config);

// The package shown for a subscription record and its nodes.
PackageInfo buildPackageInfo(const SubscribeInfo& subscribe, const std::optional<UserInfo>& user,
                             std::vector<Node> nodes);

// The first two bytes upper-cased when both are ASCII letters, else "".
std::string extractCountryFromTag(std::string_view tag);

// "HK-香港 01" with "HK" → "HK 香港 01"; see the cases in the tests.
std::string formatNodeName(std::string_view name, std::string_view country);

// The text under `key`, or "" when it is missing or not a text.
std::string getString(const base::Value& map, std::string_view key);

// Unix seconds as "YYYY-MM-DD" in the local time zone; nullopt when the
// time cannot be represented.
std::optional<std::string> formatLocalDate(std::int64_t unixSeconds);

}  // namespace xboard
