#include "xboard/node_extraction.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <initializer_list>

namespace xboard {
namespace {

constexpr std::array<std::string_view, 9> kClashMetaTypes = {"ss",   "vmess",     "vless", "trojan", "hysteria",
                                                             "tuic", "wireguard", "ssh",   "juicity"};
constexpr std::array<std::string_view, 4> kSingBoxTypes = {"vmess", "vless", "shadowsocks", "trojan"};

template <std::size_t N>
bool isOneOf(std::string_view type, const std::array<std::string_view, N>& types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The first of the keys whose value is a text.
std::string firstText(const base::Value& map, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const base::Value* value = map.find(key); value && value->isString()) return value->asString();
  }
  return {};
}

// A number with its fraction dropped; 0 for anything else, or when it does
// not fit.
std::int64_t truncatedNumber(const base::Value& value) {
  if (value.isInt()) return value.asInt();
  if (!value.isDouble()) return 0;
  const double number = std::trunc(value.asDouble());
  if (!(number >= -9.2e18 && number <= 9.2e18)) return 0;
  return static_cast<std::int64_t>(number);
}

void setCredential(const base::Value& proxy, const std::string& type, Node& node) {
  node.Encryption = "none";
  if (type == "ss") {
    node.UUID = firstText(proxy, {"password"});
    node.Encryption = getString(proxy, "cipher");
  } else if (type == "vmess") {
    node.UUID = firstText(proxy, {"uuid"});
    node.Encryption = "auto";
  } else if (type == "vless" || type == "juicity") {
    node.UUID = firstText(proxy, {"uuid"});
  } else if (type == "trojan" || type == "ssh") {
    node.UUID = firstText(proxy, {"password"});
  } else if (type == "tuic") {
    node.UUID = firstText(proxy, {"token", "password"});
  } else if (type == "hysteria") {
    node.UUID = firstText(proxy, {"auth-str", "auth_str", "password"});
  } else if (type == "wireguard") {
    node.UUID = firstText(proxy, {"private-key", "private_key"});
  }
}

void setSingBoxCredential(const base::Value& outbound, const std::string& type, Node& node) {
  node.UUID = firstText(outbound, {"uuid", "password"});
  if (type == "vmess" || type == "vless") {
    node.Encryption = "auto";
  } else if (type == "shadowsocks") {
    node.Encryption = getString(outbound, "method");
  } else {
    node.Encryption = "none";
  }
}

void nameNode(Node& node) {
  node.Country = extractCountryFromTag(node.Tag);
  node.Name = formatNodeName(node.Tag, node.Country);
}

}  // namespace

std::string getString(const base::Value& map, std::string_view key) {
  const base::Value* value = map.find(key);
  return value && value->isString() ? value->asString() : std::string();
}

base::Result<std::vector<Node>> extractNodesFromClashMeta(const base::Value& config) {
  const base::Value& proxies = config.get("proxies");
  if (!proxies.isList()) return base::fail("配置中缺少 proxies");
  std::vector<Node> nodes;
  for (const base::Value& proxy : proxies.asList()) {
    if (!proxy.isMap()) continue;
    const std::string type = getString(proxy, "type");
    if (!isOneOf(type, kClashMetaTypes)) continue;
    Node node;
    node.Tag = getString(proxy, "name");
    node.Type = type;
    node.Address = getString(proxy, "server");
    node.Port = truncatedNumber(proxy.get("port"));
    setCredential(proxy, type, node);
    nameNode(node);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

base::Result<std::vector<Node>> extractNodesFromSingBox(const base::Value& config) {
  const base::Value& outbounds = config.get("outbounds");
  if (!outbounds.isList()) return base::fail("配置中缺少 outbounds");
  std::vector<Node> nodes;
  for (const base::Value& outbound : outbounds.asList()) {
    if (!outbound.isMap()) continue;
    const std::string type = getString(outbound, "type");
    if (!isOneOf(type, kSingBoxTypes)) continue;
    Node node;
    node.Tag = getString(outbound, "tag");
    node.Type = type;
    node.Address = getString(outbound, "server");
    // Every JSON number counts: sing-box documents are JSON, where a port is
    // just a number.
    node.Port = truncatedNumber(outbound.get("server_port"));
    setSingBoxCredential(outbound, type, node);
    nameNode(node);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

base::Result<std::vector<Node>> extractNodes(const base::Value& config) {
  if (config.get("outbounds").isList()) return extractNodesFromSingBox(config);
  if (config.get("proxies").isList()) return extractNodesFromClashMeta(config);
  return base::fail("配置格式不支持：既不是 Sing-Box 也不是 Clash Meta");
}

std::optional<std::string> formatLocalDate(std::int64_t unixSeconds) {
  const auto time = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (!localtime_r(&time, &local)) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday);
}

PackageInfo buildPackageInfo(const SubscribeInfo& subscribe, const std::optional<UserInfo>& user,
                             std::vector<Node> nodes) {
  PackageInfo package;
  if (subscribe.Plan && !subscribe.Plan->Name.empty()) {
    package.PackageName = subscribe.Plan->Name;
  } else if (!subscribe.PlanName.empty()) {
    package.PackageName = subscribe.PlanName;
  } else {
    package.PackageName = "默认套餐";
  }
  if (subscribe.ExpiredAt && *subscribe.ExpiredAt > 0) package.NextDueDate = formatLocalDate(*subscribe.ExpiredAt);
  if (user) package.UUID = user->UUID;
  package.TransferEnable = subscribe.TransferEnable;
  package.Upload = subscribe.Upload;
  package.Download = subscribe.Download;
  package.Nodes = std::move(nodes);
  return package;
}

std::string extractCountryFromTag(std::string_view tag) {
  if (tag.size() < 2 || !isAsciiLetter(tag[0]) || !isAsciiLetter(tag[1])) return {};
  return {asciiUpper(tag[0]), asciiUpper(tag[1])};
}

std::string formatNodeName(std::string_view name, std::string_view country) {
  if (name.empty()) return "未命名节点";
  if (country.empty()) return std::string(name);
  std::string upperPrefix;
  for (char c : name.substr(0, country.size())) upperPrefix.push_back(asciiUpper(c));
  if (upperPrefix != country) return std::string(name);
  std::string_view rest = name;
  if (rest.starts_with(country)) rest.remove_prefix(country.size());
  if (rest.starts_with('-')) rest.remove_prefix(1);
  if (rest.starts_with('_')) rest.remove_prefix(1);
  if (rest.empty()) return std::string(name);
  return fmt::format("{} {}", country, rest);
}

}  // namespace xboard
