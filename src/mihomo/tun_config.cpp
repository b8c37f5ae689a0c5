#include "mihomo/tun_config.h"

#include "mihomo/decimal_text.h"

namespace mihomo {
namespace {

void readBool(const base::Map& tun, std::string_view key, bool& field) {
  const base::Value& value = tun.get(key);
  if (value.isBool()) field = value.asBool();
}

void readText(const base::Map& tun, std::string_view key, std::string& field) {
  const base::Value& value = tun.get(key);
  if (value.isString()) field = value.asString();
}

// A list keeps its text entries in order; a list without any gives an empty list.
void readTextList(const base::Map& tun, std::string_view key, std::vector<std::string>& field) {
  const base::Value& value = tun.get(key);
  if (!value.isList()) return;
  field.clear();
  for (const base::Value& entry : value.asList()) {
    if (entry.isString()) field.push_back(entry.asString());
  }
}

void readMTU(const base::Map& tun, std::int64_t& field) {
  const base::Value& value = tun.get("mtu");
  if (value.isInt()) {
    field = value.asInt();
  } else if (value.isString()) {
    if (auto parsed = parseDecimalInteger(value.asString())) field = *parsed;
  }
}

base::List textList(const std::vector<std::string>& entries) { return base::List(entries.begin(), entries.end()); }

}  // namespace

TUNConfig tunConfigFromTree(const base::Value& tunValue) {
  TUNConfig settings;
  const base::Map* tun = tunValue.ifMap();
  if (tun == nullptr) return settings;
  readBool(*tun, "enable", settings.Enable);
  readText(*tun, "stack", settings.Stack);
  readBool(*tun, "auto-route", settings.AutoRoute);
  readBool(*tun, "auto-redirect", settings.AutoRedirect);
  readBool(*tun, "auto-detect-interface", settings.AutoDetectInterface);
  readTextList(*tun, "dns-hijack", settings.DNSHijack);
  readText(*tun, "device", settings.Device);
  readMTU(*tun, settings.MTU);
  readBool(*tun, "strict-route", settings.StrictRoute);
  readTextList(*tun, "route-exclude-address", settings.RouteExcludeAddress);
  return settings;
}

base::Map tunSection(const TUNConfig& settings) {
  base::Map tun;
  tun.appendUnchecked("enable", settings.Enable);
  tun.appendUnchecked("stack", settings.Stack);
  tun.appendUnchecked("auto-route", settings.AutoRoute);
  tun.appendUnchecked("auto-detect-interface", settings.AutoDetectInterface);
  if (!settings.Device.empty()) tun.appendUnchecked("device", settings.Device);
  if (settings.MTU > 0) tun.appendUnchecked("mtu", settings.MTU);
  if (settings.StrictRoute) tun.appendUnchecked("strict-route", true);
  if (!settings.DNSHijack.empty()) tun.appendUnchecked("dns-hijack", textList(settings.DNSHijack));
  if (!settings.RouteExcludeAddress.empty()) {
    tun.appendUnchecked("route-exclude-address", textList(settings.RouteExcludeAddress));
  }
  return tun;
}

}  // namespace mihomo
