#include "mihomo/node_selection.h"

#include <algorithm>
#include <unordered_set>

#include "base/log.h"
#include "mihomo/rule_text.h"
#include "mihomo/tree_access.h"

namespace mihomo {
namespace {

base::List listOfOne(std::string_view name) {
  base::List list;
  list.emplace_back(name);
  return list;
}

// A value as a log line shows it; a missing value is "<nil>".
std::string logText(const base::Value& value) { return value.isNull() ? "<nil>" : value.scalarText(); }

// Rules that name a group rather than a built-in policy, for the log only.
std::size_t countGroupRules(const base::Map& config) {
  std::size_t count = 0;
  for (const base::Value& rule : config.get("rules").asList()) {
    if (!rule.isString()) continue;
    RuleFieldsSummary fields = summarizeRuleFields(rule.asString());
    if (fields.count >= 2 && !isBuiltinRuleWord(fields.last)) ++count;
  }
  return count;
}

}  // namespace

base::Result<void> selectNode(base::Map& config, const base::Value& node) {
  const base::Value& nameValue = node.get("name");
  const base::Value& tagValue = node.get("tag");
  if (!nameValue.isString() && !tagValue.isString()) return base::fail("节点缺少 name 或 tag 字段");
  const std::string name = nameValue.isString() ? nameValue.asString() : tagValue.asString();
  base::logf("[Mihomo] 🔍 开始选择节点: {}", name);

  base::List* proxies = listAt(config, "proxies");
  if (proxies == nullptr) return base::fail("配置中缺少 proxies");
  auto found = std::find_if(proxies->begin(), proxies->end(), [&](const base::Value& proxy) {
    const base::Value& proxyName = proxy.get("name");
    return proxyName.isString() && proxyName.asString() == name;
  });
  if (found == proxies->end()) return base::fail("未找到节点: " + name);
  base::logf("[Mihomo] ✅ 找到节点: {} (类型: {})", name, logText(found->get("type")));

  if (base::List* groups = listAt(config, "proxy-groups")) {
    for (base::Value& group : *groups) {
      if (group.isMap()) group.set("proxies", listOfOne(name));
    }
  }
  base::List chosen;
  chosen.push_back(std::move(*found));
  *proxies = std::move(chosen);
  base::logf("[Mihomo] ✅ 节点选择完成: {}", name);
  return {};
}

base::Result<void> forceNodeInGroups(base::Map& config, std::string_view name) {
  if (name.empty()) return base::fail("节点名称为空");
  base::logf("[Mihomo] 🔧 强制所有代理组使用节点: {}", name);
  if (base::List* groups = listAt(config, "proxy-groups")) {
    for (base::Value& group : *groups) {
      if (!group.isMap()) continue;
      const std::string groupName = group.get("name").asString();
      const std::string type = group.get("type").asString();
      if (type == "smart") {
        base::List* members = listAt(group, "proxies");
        if (members == nullptr) continue;
        *members = ensureNodeAtFront(std::move(*members), name);
        base::logf("[Mihomo]   ✅ 更新 Smart 组 [{}] → 优先节点: {}", groupName, name);
      } else {
        group.set("proxies", listOfOne(name));
        base::logf("[Mihomo]   ✅ 更新代理组 [{}] (类型: {}) → 使用节点: {}", groupName, type, name);
      }
    }
  }
  if (std::size_t count = countGroupRules(config); count > 0) {
    base::logf("[Mihomo]   ℹ️ 规则中引用了 {} 个代理组，这些代理组已强制使用节点: {}", count,
               name);
  }
  base::logf("[Mihomo] ✅ 强制节点应用完成: {}", name);
  return {};
}

void prioritizeNodeInSmartGroups(base::Map& config, const std::vector<std::string>& groupNames, std::string_view name) {
  if (name.empty() || groupNames.empty()) return;
  std::unordered_set<std::string_view> wanted;
  for (const std::string& groupName : groupNames) {
    if (!groupName.empty()) wanted.insert(groupName);
  }
  if (wanted.empty()) return;
  base::List* groups = listAt(config, "proxy-groups");
  if (groups == nullptr) return;
  for (base::Value& group : *groups) {
    if (!group.isMap() || !wanted.contains(group.get("name").asString())) continue;
    base::Value& members = group.slot("proxies");
    base::List list = members.isList() ? std::move(*members.ifList()) : base::List();
    members = ensureNodeAtFront(std::move(list), name);
  }
}

base::List ensureNodeAtFront(base::List members, std::string_view name) {
  if (name.empty()) return members;
  auto found = std::find_if(members.begin(), members.end(),
                            [&](const base::Value& member) { return member.isString() && member.asString() == name; });
  if (found == members.end()) {
    members.emplace(members.begin(), name);
  } else {
    std::rotate(members.begin(), found, found + 1);
  }
  return members;
}

}  // namespace mihomo
