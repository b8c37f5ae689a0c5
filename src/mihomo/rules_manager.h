#pragma once
// The user's rule edits per profile (rules/<profile>.yaml) and their
// application to a configuration's "rules".

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/value.h"

namespace mihomo {

inline constexpr std::string_view kDefaultRuleProfile = "default";

// Rules to put in front, to add at the end, and to remove. A prepend or
// append entry "N,rule..." with an integer N is a position rule.
struct RuleFile {
  std::vector<std::string> Prepend;
  std::vector<std::string> Append;
  std::vector<std::string> Delete;

  bool empty() const { return Prepend.empty() && Append.empty() && Delete.empty(); }
  friend bool operator==(const RuleFile&, const RuleFile&) = default;
};

// The edits applied to a configuration; only its top-level "rules" changes.
// An empty rule file leaves the configuration untouched.
void applyRuleFile(base::Map& config, const RuleFile& file);

class RulesManager {
 public:
  explicit RulesManager(std::string rulesDir);

  const std::string& rulesDir() const { return rulesDir_; }

  // rulesDir/<profile or "default">.yaml; the profile is not checked here.
  std::string GetRulePath(std::string_view profile) const;

  // A missing file is an empty record. A profile that would name a file
  // outside the rules directory is refused.
  base::Result<RuleFile> LoadRuleFile(std::string_view profile) const;
  base::Result<void> SaveRuleFile(std::string_view profile, const RuleFile& file) const;

  // Loads the profile's file and applies it; the load error is returned unchanged.
  base::Result<void> ApplyRules(base::Map& config, std::string_view profile) const;

 private:
  std::string rulesDir_;
};

}  // namespace mihomo
