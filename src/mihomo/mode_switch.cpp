// Manager::SwitchMode: records a new routing mode in the store for the next start.
#include <algorithm>

#include "base/json.h"
#include "base/log.h"
#include "mihomo/manager.h"
#include "mihomo/tree_access.h"

namespace mihomo {
namespace {

std::string changeCase(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

base::List singleRule(std::string rule) {
  base::List rules;
  rules.emplace_back(std::move(rule));
  return rules;
}

// The name of a decoded JSON value's type as the log line shows it.
std::string_view typeName(const base::Value& value) {
  switch (value.kind()) {
    case base::Value::Kind::Null:
      return "<nil>";
    case base::Value::Kind::Bool:
      return "bool";
    case base::Value::Kind::Int:
    case base::Value::Kind::Double:
      return "float64";
    case base::Value::Kind::String:
      return "string";
    case base::Value::Kind::List:
      return "[]interface {}";
    case base::Value::Kind::Map:
      return "map[string]interface {}";
  }
  return "<nil>";
}

void logGlobalDiagnostics(const base::Value& running) {
  base::log("[Mihomo] 🔍 调试：API 配置中的关键字段:");
  if (const base::Value* groups = running.find("proxy-groups")) {
    base::logf("[Mihomo]   - proxy-groups 类型: {}, 值: {}", typeName(*groups), base::toJson(*groups, -1));
  } else {
    base::log("[Mihomo]   - proxy-groups: 不存在");
  }
  if (const base::Value& rules = running.get("rules"); rules.isList()) {
    base::logf("[Mihomo]   - rules 数量: {}", rules.size());
  }
}

// "MATCH,<group>" as the running rules' last entry names it, else "自动选择".
std::string groupFromRules(const base::Value& running) {
  const base::List& rules = running.get("rules").asList();
  if (rules.empty() || !rules.back().isString()) return std::string(kDefaultGlobalGroup);
  const std::string& rule = rules.back().asString();
  std::size_t comma = rule.find(',');
  if (comma == std::string::npos || rule.substr(0, comma) != "MATCH") return std::string(kDefaultGlobalGroup);
  std::string group = rule.substr(rule.rfind(',') + 1);
  base::logf("[Mihomo] 🔍 从规则中提取代理组: '{}'", group);
  return group;
}

std::string groupFromRulesOrDefault(const base::Value& running) {
  std::string group = groupFromRules(running);
  if (group == kDefaultGlobalGroup)
    base::logf("[Mihomo] ⚠️ 无法确定代理组名称，使用默认值 '{}'", group);
  return group;
}

}  // namespace

base::Result<base::Value> Manager::ruleModeRules(const base::Value& running) {
  base::Value baseRules;
  if (const base::Value& rules = running.get("rules"); rules.isList() && rules.size() > 0) {
    baseRules = rules;
  } else {
    auto stored = loadDataConfig();
    if (!stored) return base::fail("加载配置文件失败: ", stored.error());
    const base::Value& storedRules = stored->get("rules");
    baseRules = storedRules.isList() ? storedRules : base::Value(base::List());
  }
  base::Map temporary;
  temporary.appendUnchecked("rules", baseRules);
  if (auto applied = rulesManager_.ApplyRules(temporary, kDefaultRuleProfile); !applied) {
    base::logf("[Mihomo] ⚠️ 应用规则文件失败: {}，使用基础规则", applied.error().message());
    return baseRules;
  }
  return temporary.get("rules");
}

std::string Manager::globalModeGroup(const base::Value& running) {
  base::Value groups;
  if (const base::Value& live = running.get("proxy-groups"); live.isList() && live.size() > 0) {
    base::logf("[Mihomo] 🔍 从 API 配置中找到 {} 个代理组", live.size());
    groups = live;
  } else {
    base::log("[Mihomo] ⚠️ API 配置中没有 proxy-groups，尝试从本地配置文件加载");
    if (auto stored = loadDataConfig(); !stored) {
      base::logf("[Mihomo] ⚠️ 加载本地配置文件失败: {}", stored.error().message());
    } else if (const base::Value& local = stored->get("proxy-groups"); local.isList() && local.size() > 0) {
      base::logf("[Mihomo] ✅ 从本地配置文件找到 {} 个代理组", local.size());
      groups = local;
    }
  }
  if (groups.size() == 0) {
    base::log("[Mihomo] ⚠️ 未找到代理组，尝试从规则中提取");
    return groupFromRulesOrDefault(running);
  }
  const base::Value& first = groups.item(0);
  if (!first.isMap()) {
    base::log("[Mihomo] ⚠️ 第一个代理组格式不正确，尝试从规则中提取");
    return groupFromRules(running);
  }
  if (const std::string& name = first.get("name").asString(); !name.empty()) {
    base::logf("[Mihomo] 🔍 全局模式：使用代理组 '{}'", name);
    return name;
  }
  base::log("[Mihomo] ⚠️ 第一个代理组没有 name 字段，尝试从规则中提取");
  return groupFromRulesOrDefault(running);
}

base::Result<void> Manager::SwitchMode(std::string_view mode) {
  std::shared_ptr<APIClient> client = GetAPIClient();
  const std::string upperMode = changeCase(mode, true);
  if (upperMode != "RULE" && upperMode != "GLOBAL" && upperMode != "DIRECT") {
    return base::fail(fmt::format("不支持的模式: {}", upperMode));
  }
  auto running = client->GetConfig();
  if (!running) return base::fail("获取当前配置失败: ", running.error());

  base::Value rules;
  if (upperMode == "RULE") {
    auto ruleList = ruleModeRules(*running);
    if (!ruleList) return std::unexpected(ruleList.error());
    rules = std::move(*ruleList);
  } else if (upperMode == "DIRECT") {
    rules = singleRule("MATCH,DIRECT");
  } else {
    logGlobalDiagnostics(*running);
    std::string group = globalModeGroup(*running);
    base::logf("[Mihomo] 📝 全局模式规则: MATCH,{}", group);
    rules = singleRule("MATCH," + group);
  }

  {
    std::lock_guard lock(storeMutex_);
    auto stored = loadStoreLocked();
    if (!stored) return base::fail("加载配置文件失败: ", stored.error());
    stored->set("mode", changeCase(mode, false));
    stored->set("rules", rules);
    if (auto saved = saveStoreLocked(*stored); !saved) return base::fail("保存配置失败: ", saved.error());
  }
  base::logf("[Mihomo] 💾 配置文件已更新: mode={}, rules={}条", upperMode, rules.size());
  if (upperMode == "GLOBAL" && rules.item(0).isString()) {
    base::logf("[Mihomo] 📋 全局模式规则内容: {}", rules.item(0).asString());
  }
  base::log("[Mihomo] 💾 配置已保存，需要重启 Mihomo 加载新配置");
  return base::fail(std::string(kRestartNeeded));
}

}  // namespace mihomo
