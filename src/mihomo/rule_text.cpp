#include "mihomo/rule_text.h"

#include <algorithm>

#include "mihomo/decimal_text.h"

namespace mihomo {
namespace {

template <std::size_t N>
bool isOneOf(std::string_view field, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), field) != words.end();
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool isBuiltinPolicy(std::string_view field) { return isOneOf(field, kBuiltinPolicies); }
bool isRuleOption(std::string_view field) { return isOneOf(field, kRuleOptions); }
bool isBuiltinRuleWord(std::string_view field) { return isBuiltinPolicy(field) || isRuleOption(field); }

namespace {

// Calls `take` with each non-empty field, in order.
template <class Take>
void forEachRuleField(std::string_view rule, Take take) {
  bool insideQuotes = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < rule.size(); ++i) {
    char c = rule[i];
    if (c == '"' || c == '\'') {
      insideQuotes = !insideQuotes;
    } else if (c == ',' && !insideQuotes) {
      if (i > start) take(rule.substr(start, i - start));
      start = i + 1;
    }
  }
  if (rule.size() > start) take(rule.substr(start));
}

}  // namespace

std::vector<std::string_view> splitRuleFields(std::string_view rule) {
  std::vector<std::string_view> fields;
  forEachRuleField(rule, [&](std::string_view field) { fields.push_back(field); });
  return fields;
}

RuleFieldsSummary summarizeRuleFields(std::string_view rule) {
  RuleFieldsSummary summary;
  forEachRuleField(rule, [&](std::string_view field) {
    ++summary.count;
    summary.last = field;
  });
  return summary;
}

std::string joinRuleFields(const std::vector<std::string_view>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(fields[i]);
  }
  return out;
}

std::optional<PositionRule> parsePositionRule(std::string_view entry) {
  std::size_t firstComma = entry.find(',');
  if (firstComma == std::string_view::npos) return std::nullopt;
  if (entry.find(',', firstComma + 1) == std::string_view::npos) return std::nullopt;  // two fields only
  auto position = parseDecimalInteger(trimBlanks(entry.substr(0, firstComma)));
  if (!position) return std::nullopt;
  return PositionRule{*position, entry.substr(firstComma + 1)};
}

std::size_t prependIndex(std::int64_t position, std::size_t length) {
  if (position <= 0) return 0;
  return static_cast<std::uint64_t>(position) >= length ? length : static_cast<std::size_t>(position);
}

std::size_t appendIndex(std::int64_t position, std::size_t length) {
  if (position <= 0) return length;
  return static_cast<std::uint64_t>(position) >= length ? 0 : length - static_cast<std::size_t>(position);
}

}  // namespace mihomo
