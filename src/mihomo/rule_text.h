#pragma once
// Reading the core's comma-separated rule strings ("TYPE,payload,target,option").

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mihomo {

// Built-in targets of the core; a rule that names one of them keeps it.
inline constexpr std::array<std::string_view, 5> kBuiltinPolicies = {"DIRECT", "REJECT", "REJECT-DROP", "PASS",
                                                                     "COMPATIBLE"};
// Options that may follow a rule's target.
inline constexpr std::array<std::string_view, 3> kRuleOptions = {"no-resolve", "force-remote-dns", "prefer-ipv6"};

bool isBuiltinPolicy(std::string_view field);
bool isRuleOption(std::string_view field);
// A policy or an option, compared exactly.
bool isBuiltinRuleWord(std::string_view field);

// Splits a rule at the commas that stand outside quotes. A single or double
// quote flips the inside-quotes state and stays in its field; empty fields are
// dropped; nothing is trimmed. The views point into `rule`.
std::vector<std::string_view> splitRuleFields(std::string_view rule);

std::string joinRuleFields(const std::vector<std::string_view>& fields);

// How many fields splitRuleFields gives and the last of them, without
// building the list (for counting over tens of thousands of rules).
struct RuleFieldsSummary {
  std::size_t count = 0;
  std::string_view last;
};
RuleFieldsSummary summarizeRuleFields(std::string_view rule);

// "N,rest" with at least three plain comma-separated fields and a first field
// that, trimmed of blanks, is a decimal integer (optional sign): the position
// and the rule to insert ("rest", fields two onwards as written).
struct PositionRule {
  std::int64_t position = 0;
  std::string_view rule;
};
std::optional<PositionRule> parsePositionRule(std::string_view entry);

// Index at which a rule moved to `position` is inserted into a list of
// `length` rules: counted from the front (prepend) or from the end (append),
// clamped to 0..length.
std::size_t prependIndex(std::int64_t position, std::size_t length);
std::size_t appendIndex(std::int64_t position, std::size_t length);

}  // namespace mihomo
