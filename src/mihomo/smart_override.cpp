#include "mihomo/smart_override.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/log.h"
#include "mihomo/rule_text.h"
#include "mihomo/tree_access.h"

namespace mihomo {
namespace {

constexpr std::string_view kRule = "[Smart Override] ========================================";
constexpr int kPrintedRuleChanges = 5;

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equalsIgnoreCase(std::string_view left, std::string_view right) {
  return left.size() == right.size() && lowerAscii(left) == lowerAscii(right);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  out.append(text, start);
  text = std::move(out);
}

struct SmartSettings {
  bool useLightGBM;
  bool collectData;
  std::string_view strategy;
};

void tuneSmartGroup(base::Value& group, const SmartSettings& settings) {
  const base::Value& priority = group.get("policy-priority");
  group.set("policy-priority", priority.isString() ? priority.asString() : std::string());
  group.set("uselightgbm", settings.useLightGBM);
  group.set("collectdata", settings.collectData);
  group.set("strategy", settings.strategy);
}

void recordNameChange(NameChanges& changes, const std::string& from, const std::string& to) {
  for (auto& change : changes) {
    if (change.first == from) {
      change.second = to;
      return;
    }
  }
  changes.emplace_back(from, to);
}

void convertToSmartGroup(base::Value& group, const std::string& name, std::string_view defaultName,
                         const SmartSettings& settings, std::vector<std::string>& smartNames, NameChanges& changes) {
  std::string newName = name.empty() ? std::string(defaultName) : name;
  if (newName.find(kSmartGroupSuffix) == std::string::npos) newName.append(kSmartGroupSuffix);
  base::logf("[Smart Override]     → 转换 {} 组为 Smart 组", name);
  if (newName != name) {
    group.set("name", newName);
    base::logf("[Smart Override]     → 重命名: {} → {}", name, newName);
    if (!name.empty()) recordNameChange(changes, name, newName);
  }
  tuneSmartGroup(group, settings);
  for (std::string_view key : {"url", "interval", "tolerance", "lazy", "expected-status"}) group.erase(key);
  group.set("type", "smart");
  base::logf("[Smart Override]     ✅ 已转换为 Smart 组: {}", newName);
  smartNames.push_back(std::move(newName));
}

// Walks the groups: tunes smart groups, converts automatic ones.
void overrideGroups(base::List& groups, std::string_view defaultName, const SmartSettings& settings,
                    std::vector<std::string>& smartNames, NameChanges& changes) {
  int number = 0;
  for (base::Value& group : groups) {
    ++number;
    if (!group.isMap()) continue;
    std::string name = group.get("name").asString();
    std::string type = lowerAscii(group.get("type").asString());
    base::logf("[Smart Override]   [{}] 代理组: {} (类型: {})", number, name, type);
    if (type == "smart") {
      base::log("[Smart Override]     → 更新现有 Smart 组配置");
      tuneSmartGroup(group, settings);
      if (!name.empty()) {
        base::logf("[Smart Override]     ✅ Smart 组已存在: {}", name);
        smartNames.push_back(std::move(name));
      }
    } else if (type == "url-test" || type == "load-balance") {
      convertToSmartGroup(group, name, defaultName, settings, smartNames, changes);
    } else {
      base::logf("[Smart Override]     → 跳过 (类型: {})", type);
    }
  }
}

void renameGroupMembers(base::List& groups, const NameChanges& changes) {
  std::unordered_map<std::string_view, std::string_view> newNames;
  for (const auto& [from, to] : changes) newNames.emplace(from, to);
  for (base::Value& group : groups) {
    base::List* members = listAt(group, "proxies");
    if (members == nullptr) continue;
    for (base::Value& member : *members) {
      std::string* text = member.ifString();
      if (text == nullptr) continue;
      if (auto found = newNames.find(*text); found != newNames.end()) *text = std::string(found->second);
    }
  }
}

void renameModeReferences(base::Map& config, const NameChanges& changes) {
  for (std::string_view key : {"mode", "proxy-mode"}) {
    std::string* text = stringAt(config, key);
    if (text == nullptr) continue;
    for (const auto& [from, to] : changes) {
      if (*text == from) {
        *text = to;
        break;
      }
    }
  }
}

void createSmartGroup(base::Map& config, std::string_view groupName, const SmartSettings& settings,
                      std::vector<std::string>& smartNames) {
  base::log("[Smart Override] ⚠️ 未找到 Smart 组，尝试创建新的 Smart Group");
  std::vector<std::string> nodes = collectProxyNames(config);
  base::logf("[Smart Override] 📦 收集到 {} 个节点", nodes.size());
  if (nodes.empty()) {
    base::log("[Smart Override] ❌ 没有可用节点，无法创建 Smart Group");
    return;
  }
  std::size_t nodeCount = nodes.size();
  base::List members;
  members.reserve(nodeCount);
  for (std::string& node : nodes) members.emplace_back(std::move(node));
  base::Map group;
  group.appendUnchecked("name", groupName);
  group.appendUnchecked("type", "smart");
  group.appendUnchecked("policy-priority", "");
  group.appendUnchecked("uselightgbm", settings.useLightGBM);
  group.appendUnchecked("collectdata", settings.collectData);
  group.appendUnchecked("strategy", settings.strategy);
  group.appendUnchecked("proxies", std::move(members));
  group.appendUnchecked("lazy", false);
  group.appendUnchecked("use-fallback", false);
  group.appendUnchecked("smartly-reordering", true);
  base::List& groups = config.slot("proxy-groups").makeList();
  groups.insert(groups.begin(), base::Value(std::move(group)));
  base::logf("[Smart Override] ✅ 已创建 Smart Group: {} (包含 {} 个节点)", groupName, nodeCount);
  smartNames.emplace_back(groupName);
}

std::vector<std::string> sortedUnique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void retargetRules(base::Map& config, const std::vector<std::string>& smartNames) {
  base::log("[Smart Override] 📊 Smart 组统计:");
  base::logf("[Smart Override]   - 共 {} 个 Smart 组", smartNames.size());
  for (std::size_t i = 0; i < smartNames.size(); ++i) {
    base::logf("[Smart Override]     [{}] {}", i + 1, smartNames[i]);
  }
  const std::string& primary = smartNames.front();
  if (primary.empty()) {
    base::log("[Smart Override] ⚠️ 没有可用的 Smart 组，跳过规则替换");
  } else {
    base::logf("[Smart Override] 🎯 主要 Smart 组: {}", primary);
    base::log("[Smart Override] 🔄 开始替换规则目标...");
    int replaced = replaceRulesTargetWithSmart(config, primary);
    base::logf("[Smart Override] ✅ 已替换 {} 条规则的目标为 {}", replaced, primary);
  }
  base::log(kRule);
}

}  // namespace

std::string SmartOverrideResult::PrimaryGroupName() const {
  return SmartGroupNames.empty() ? std::string() : SmartGroupNames.front();
}

base::Result<SmartOverrideResult> ApplySmartOverride(base::Value* configValue, std::string_view groupName,
                                                     bool useLightGBM, bool collectData, std::string_view strategy,
                                                     std::int64_t collectorSize) {
  base::log(kRule);
  base::log("[Smart Override] 🔄 开始应用 Smart 覆写");
  base::Map* config = configValue ? configValue->ifMap() : nullptr;
  if (config == nullptr) return base::fail("配置为空");
  if (groupName.empty()) groupName = kSmartGroupName;
  const SmartSettings settings{useLightGBM, collectData, strategy};

  base::Value& profile = config->slot("profile");
  profile.makeMap().set("smart-collector-size", collectorSize);
  base::logf("[Smart Override] ✅ Profile 配置已设置 (collector-size: {})", collectorSize);

  base::List& groups = config->slot("proxy-groups").makeList();
  base::logf("[Smart Override] 📋 发现 {} 个代理组", groups.size());

  std::vector<std::string> smartNames;
  NameChanges changes;
  overrideGroups(groups, groupName, settings, smartNames, changes);
  if (!changes.empty()) {
    renameGroupMembers(groups, changes);
    updateRulesReferences(*config, changes);
    renameModeReferences(*config, changes);
  }
  if (smartNames.empty()) createSmartGroup(*config, groupName, settings, smartNames);

  SmartOverrideResult result;
  if (!smartNames.empty()) {
    result.SmartGroupNames = sortedUnique(std::move(smartNames));
    retargetRules(*config, result.SmartGroupNames);
  }
  return result;
}

void updateRulesReferences(base::Map& config, const NameChanges& changes) {
  base::List* list = listAt(config, "rules");
  if (list == nullptr) return;
  for (base::Value& rule : *list) {
    if (std::string* text = rule.ifString()) {
      for (const auto& [from, to] : changes) {
        if (text->find(from) != std::string::npos) replaceAll(*text, from, to);
      }
    } else if (rule.isMap()) {
      for (std::string_view key : {"target", "proxy"}) {
        std::string* value = stringAt(rule, key);
        if (value == nullptr) continue;
        for (const auto& [from, to] : changes) {
          if (*value == from) {
            *value = to;
            break;
          }
        }
      }
    }
  }
}

std::vector<std::string> collectProxyNames(const base::Map& config) {
  std::vector<std::string> names;
  std::unordered_set<std::string_view> seen;
  for (const base::Value& proxy : config.get("proxies").asList()) {
    const std::string& name = proxy.get("name").asString();
    if (name.empty() || !seen.insert(name).second) continue;
    names.push_back(name);
  }
  return names;
}

std::optional<std::size_t> findRuleTargetIndex(const std::vector<std::string_view>& fields) {
  if (fields.size() == 2 && equalsIgnoreCase(fields[0], "MATCH")) {
    if (isBuiltinRuleWord(fields[1])) return std::nullopt;
    return 1;
  }
  for (std::size_t i = fields.size(); i-- > 0;) {
    if (fields[i].empty() || isRuleOption(fields[i])) continue;
    if (isBuiltinPolicy(fields[i])) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

int replaceRulesTargetWithSmart(base::Map& config, std::string_view group) {
  base::List* list = listAt(config, "rules");
  if (list == nullptr) {
    base::log("[Smart Override]     ⚠️ 配置中没有 rules，跳过替换");
    return 0;
  }
  base::logf("[Smart Override]     📋 发现 {} 条规则", list->size());
  int changed = 0;
  std::size_t number = 0;
  for (base::Value& rule : *list) {
    ++number;
    if (std::string* text = rule.ifString()) {
      std::vector<std::string_view> fields = splitRuleFields(*text);
      auto target = fields.empty() ? std::nullopt : findRuleTargetIndex(fields);
      if (!target) continue;
      std::string oldTarget(fields[*target]);
      fields[*target] = group;
      *text = joinRuleFields(fields);
      if (++changed <= kPrintedRuleChanges) {
        base::logf("[Smart Override]       [{}] {} → {}", number, oldTarget, group);
      }
    } else if (rule.isMap()) {
      for (std::string_view key : {"target", "proxy"}) {
        std::string* value = stringAt(rule, key);
        if (value == nullptr || isBuiltinRuleWord(*value)) continue;
        std::string oldValue = std::move(*value);
        *value = group;
        if (++changed <= kPrintedRuleChanges) {
          base::logf("[Smart Override]       [{}] {}: {} → {}", number, key, oldValue, group);
        }
      }
    }
  }
  return changed;
}

}  // namespace mihomo
