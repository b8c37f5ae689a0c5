#pragma once
// The rule list published at the rule-list mirrors, and its saved copy
// "rules_data.json".

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace rules {

struct RuleInfo {
  std::string Name;  // "name"
  std::string URL;   // "url"
  std::string File;  // "file": name in the rules directory, left out when empty

  friend bool operator==(const RuleInfo&, const RuleInfo&) = default;
};

struct RuleData {
  std::vector<RuleInfo> Rules;  // "rules"

  friend bool operator==(const RuleData&, const RuleData&) = default;
};

// Unknown keys are ignored; a field of another type than text counts as
// empty, and entries that are not objects are skipped. Only text that is not
// JSON, or a top level that is not an object, is an error.
base::Result<RuleData> parseRuleData(std::string_view json);

// JSON with two-space indentation.
std::string ruleDataJson(const RuleData& data);

}  // namespace rules
