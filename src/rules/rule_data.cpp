#include "rules/rule_data.h"

#include "base/json.h"
#include "base/value.h"

namespace rules {

base::Result<RuleData> parseRuleData(std::string_view json) {
  auto tree = base::parseJson(json);
  if (!tree) return std::unexpected(tree.error());
  if (!tree->isMap() && !tree->isNull()) {
    return base::fail("json: cannot unmarshal " + std::string(tree->kindName()) + " into rule list");
  }
  RuleData data;
  for (const base::Value& entry : tree->get("rules").asList()) {
    if (!entry.isMap()) continue;
    data.Rules.push_back({entry.get("name").asString(), entry.get("url").asString(), entry.get("file").asString()});
  }
  return data;
}

std::string ruleDataJson(const RuleData& data) {
  base::List entries;
  entries.reserve(data.Rules.size());
  for (const RuleInfo& rule : data.Rules) {
    base::Map entry{{"name", rule.Name}, {"url", rule.URL}};
    if (!rule.File.empty()) entry.set("file", rule.File);
    entries.emplace_back(std::move(entry));
  }
  return base::toJson(base::Map{{"rules", std::move(entries)}}, 2);
}

}  // namespace rules
