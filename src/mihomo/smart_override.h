#pragma once
// The Smart-build override: the subscription's automatic groups (url-test,
// load-balance) become smart groups, existing smart groups are tuned, one
// smart group over all nodes is created when there is none, and every rule
// that names a group is sent to the primary smart group.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/value.h"

namespace mihomo {

inline constexpr std::string_view kSmartGroupName = "Smart Group";
inline constexpr std::string_view kSmartGroupSuffix = "(Smart Group)";
inline constexpr bool kSmartUseLightGBM = true;
inline constexpr bool kSmartCollectData = false;
inline constexpr std::string_view kSmartStrategy = "sticky-sessions";
inline constexpr std::int64_t kSmartCollectorSize = 100;

struct SmartOverrideResult {
  // Every smart group after the override, once each, in ascending byte order.
  std::vector<std::string> SmartGroupNames;

  // The group the rules were sent to: the first name, "" when there is none.
  std::string PrimaryGroupName() const;
};

// Edits `config` in place. Fails only with "配置为空" when there is no
// configuration (nullptr, or a value that is not a mapping). An empty
// `groupName` stands for "Smart Group".
base::Result<SmartOverrideResult> ApplySmartOverride(base::Value* config, std::string_view groupName, bool useLightGBM,
                                                     bool collectData, std::string_view strategy,
                                                     std::int64_t collectorSize);

// Group renames, old name → new name, in the order they were made.
using NameChanges = std::vector<std::pair<std::string, std::string>>;

// Rewrites references to renamed groups in "rules": every occurrence of an
// old name inside a text rule, and a mapping rule's "target"/"proxy" equal
// to an old name.
void updateRulesReferences(base::Map& config, const NameChanges& changes);

// Names of the mappings in "proxies" with a non-empty text "name", first
// occurrence of each.
std::vector<std::string> collectProxyNames(const base::Map& config);

// Points every rule that does not end in a built-in policy at `group`;
// returns how many rule targets were set.
int replaceRulesTargetWithSmart(base::Map& config, std::string_view group);

// The index of a rule's target field, or none when the rule keeps a built-in
// policy (DIRECT, REJECT, ...) or has no target. Options such as no-resolve
// after the target are passed over.
std::optional<std::size_t> findRuleTargetIndex(const std::vector<std::string_view>& fields);

}  // namespace mihomo
