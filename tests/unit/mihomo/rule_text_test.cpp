#include "mihomo/rule_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string_view>;

TEST(RuleFields, SplitAtCommasOutsideQuotes) {
  struct Case {
    std::string rule;
    Fields fields;
  } cases[] = {
      {"DOMAIN,example.com,Proxy", {"DOMAIN", "example.com", "Proxy"}},
      {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", {"IP-CIDR", "10.0.0.0/8", "DIRECT", "no-resolve"}},
      {"A,,B", {"A", "B"}},  // empty fields vanish
      {",A,B,", {"A", "B"}},
      {"", {}},
      {",,,", {}},
      {"A, B ,C", {"A", " B ", "C"}},  // no trimming
      {"AND,((DOMAIN,a.com),(NETWORK,UDP)),G", {"AND", "((DOMAIN", "a.com)", "(NETWORK", "UDP))", "G"}},
      {"DOMAIN,\"a,b\",G", {"DOMAIN", "\"a,b\"", "G"}},  // quotes stay in the field
      {"DOMAIN,'a,b',G", {"DOMAIN", "'a,b'", "G"}},
      {"DOMAIN,\"a,b',c\",G", {"DOMAIN", "\"a,b'", "c\",G"}},  // either quote flips the state
      {"X,\"unclosed,G", {"X", "\"unclosed,G"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mihomo::splitRuleFields(c.rule), c.fields) << c.rule;
    mihomo::RuleFieldsSummary summary = mihomo::summarizeRuleFields(c.rule);
    EXPECT_EQ(summary.count, c.fields.size()) << c.rule;
    EXPECT_EQ(summary.last, c.fields.empty() ? std::string_view() : c.fields.back()) << c.rule;
  }
}

TEST(RuleFields, JoinRejoinsWithCommas) {
  EXPECT_EQ(mihomo::joinRuleFields({"A", "b", "C"}), "A,b,C");
  EXPECT_EQ(mihomo::joinRuleFields({}), "");
}

TEST(RuleWords, PoliciesAndOptionsAreExactAndCaseSensitive) {
  for (std::string_view word : {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE"}) {
    EXPECT_TRUE(mihomo::isBuiltinPolicy(word)) << word;
    EXPECT_TRUE(mihomo::isBuiltinRuleWord(word)) << word;
  }
  for (std::string_view word : {"no-resolve", "force-remote-dns", "prefer-ipv6"}) {
    EXPECT_TRUE(mihomo::isRuleOption(word)) << word;
    EXPECT_FALSE(mihomo::isBuiltinPolicy(word)) << word;
  }
  for (std::string_view word : {"direct", "Direct", "NO-RESOLVE", "MATCH", " DIRECT", ""}) {
    EXPECT_FALSE(mihomo::isBuiltinRuleWord(word)) << word;
  }
}

TEST(PositionRules, RecognisedOnlyWithANumberAndThreeFields) {
  struct Case {
    std::string entry;
    std::optional<std::int64_t> position;
    std::string rule;
  } cases[] = {
      {"1,DOMAIN,a.com,DIRECT", 1, "DOMAIN,a.com,DIRECT"},
      {" 2 ,DOMAIN,a.com,DIRECT", 2, "DOMAIN,a.com,DIRECT"},
      {"\t3\t,DOMAIN,a.com,DIRECT", 3, "DOMAIN,a.com,DIRECT"},
      {"-1,DOMAIN,a.com,DIRECT", -1, "DOMAIN,a.com,DIRECT"},
      {"+4,DOMAIN,a.com,DIRECT", 4, "DOMAIN,a.com,DIRECT"},
      {"0,MATCH,DIRECT", 0, "MATCH,DIRECT"},
      {"5,,X", 5, ",X"},  // plain split keeps empty fields
      {"1,DOMAIN,\"a,b\",G", 1, "DOMAIN,\"a,b\",G"},
      {"10,MATCH", std::nullopt, ""},  // only two fields
      {"DOMAIN,a.com,DIRECT", std::nullopt, ""},
      {"1a,DOMAIN,a.com", std::nullopt, ""},
      {"0x10,DOMAIN,a.com", std::nullopt, ""},
      {"1_000,DOMAIN,a.com", std::nullopt, ""},
      {"+-1,DOMAIN,a.com", std::nullopt, ""},
      {"+,DOMAIN,a.com", std::nullopt, ""},
      {",DOMAIN,a.com", std::nullopt, ""},
      {"99999999999999999999,DOMAIN,a.com", std::nullopt, ""},  // beyond int64
      {"-9223372036854775808,DOMAIN,a.com", INT64_MIN, "DOMAIN,a.com"},
  };
  for (const Case& c : cases) {
    auto parsed = mihomo::parsePositionRule(c.entry);
    ASSERT_EQ(parsed.has_value(), c.position.has_value()) << c.entry;
    if (!parsed) continue;
    EXPECT_EQ(parsed->position, *c.position) << c.entry;
    EXPECT_EQ(parsed->rule, c.rule) << c.entry;
  }
}

TEST(PositionRules, InsertionIndexIsClamped) {
  struct Case {
    std::int64_t position;
    std::size_t length;
    std::size_t prepend;
    std::size_t append;
  } cases[] = {
      {1, 4, 1, 3}, {0, 4, 0, 4}, {-3, 4, 0, 4},        {4, 4, 4, 0},
      {9, 4, 4, 0}, {2, 0, 0, 0}, {INT64_MIN, 5, 0, 5}, {INT64_MAX, 5, 5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mihomo::prependIndex(c.position, c.length), c.prepend) << c.position << " in " << c.length;
    EXPECT_EQ(mihomo::appendIndex(c.position, c.length), c.append) << c.position << " in " << c.length;
  }
}

}  // namespace
