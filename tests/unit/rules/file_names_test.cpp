// File names taken from subscriptions: derivation, sanitising and the
// checks that keep them inside the rules directory.
#include "rules/file_names.h"

#include <gtest/gtest.h>

#include "base/yaml.h"

namespace {

base::Value yaml(std::string_view text) {
  auto value = base::parseYaml(text);
  EXPECT_TRUE(value) << (value ? "" : value.error().message());
  return value ? *value : base::Value();
}

TEST(SanitizeFileName, ReplacesEachUnsafeCharacter) {
  struct Case {
    std::string_view name;
    std::string_view expected;
  } cases[] = {
      {"My Rules:1", "My_Rules_1"},
      {"", "rule"},
      {"a\\b/c:d*e?f\"g<h>i|j k", "a_b_c_d_e_f_g_h_i_j_k"},
      {"广告 拦截", "广告_拦截"},
      {"..", ".."},
      {"plain-name_1.list", "plain-name_1.list"},
  };
  for (const Case& c : cases) EXPECT_EQ(rules::sanitizeFileName(c.name), c.expected) << c.name;
}

TEST(LastPathElement, TakesTheTextAfterTheLastSeparator) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"./ruleset/reject.yaml", "reject.yaml"},
      {"https://example.com/rules/reject.yaml?token=a", "reject.yaml?token=a"},
      {"https://example.com/rules/dir///", "dir"},
      {"C:\\rules\\direct.yaml", "direct.yaml"},
      {"mixed/sep\\name.txt", "name.txt"},
      {"bare.yaml", "bare.yaml"},
      {"", ""},
      {"///", ""},
      {"a/..", ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(rules::lastPathElement(c.text), c.expected) << c.text;
}

TEST(DeriveProviderFileName, FirstUsableCandidateWins) {
  struct Case {
    const char* label;
    const char* name;
    const char* provider;
    const char* url;
    const char* expected;
  } cases[] = {
      {"path element first", "reject", "{path: ./ruleset/reject.yaml}", "https://x/other.yaml", "reject.yaml"},
      {"no path: URL element", "reject", "{}", "https://x/list/ads.yaml", "ads.yaml"},
      {"URL query stays", "reject", "{}", "https://x/list/ads.yaml?t=1", "ads.yaml?t=1"},
      {"empty path: URL element", "reject", "{path: ''}", "https://x/ads.yaml", "ads.yaml"},
      {"path of dots: URL element", "reject", "{path: ./.}", "https://x/ads.yaml", "ads.yaml"},
      {"path of separators: URL element", "reject", "{path: ///}", "https://x/ads.yaml", "ads.yaml"},
      {"path not a text: URL element", "reject", "{path: 5}", "https://x/ads.yaml", "ads.yaml"},
      {"nothing usable: sanitised name", "My Rules:1", "{}", "", "My_Rules_1.yaml"},
      {"empty name", "", "{}", "", "rule.yaml"},
      {"provider not a map", "n", "[a, b]", "https://x/ads.yaml", "ads.yaml"},
      {"path leading up is passed over", "n", "{path: rules/..}", "https://x/ads.yaml", "ads.yaml"},
      {"URL leading up is passed over", "n", "{}", "https://x/a/..", "n.yaml"},
      {"separators in the name are replaced", "../../evil", "{}", "", ".._.._evil.yaml"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules::deriveProviderFileName(c.name, yaml(c.provider), c.url), c.expected) << c.label;
  }
}

TEST(IsSafeFileName, AcceptsOnlyOnePlainElement) {
  for (std::string_view name : {"reject.yaml", "...yaml", "a..b", "ads.yaml?t=1", "广告.list"}) {
    EXPECT_TRUE(rules::isSafeFileName(name)) << name;
  }
  using namespace std::string_view_literals;
  for (std::string_view name : {""sv, "."sv, ".."sv, "a/b"sv, "a\\b"sv, "/abs"sv, "a\0b"sv}) {
    EXPECT_FALSE(rules::isSafeFileName(name)) << name;
  }
}

TEST(IsInsideDirectory, ResolvesDotsLexically) {
  struct Case {
    const char* path;
    const char* dir;
    bool inside;
  } cases[] = {
      {"/home/u/.korvath-vpn/rules/a.yaml", "/home/u/.korvath-vpn/rules", true},
      {"/home/u/.korvath-vpn/rules/sub/a.yaml", "/home/u/.korvath-vpn/rules/", true},
      {"/home/u/.korvath-vpn/rules/./a.yaml", "/home/u/.korvath-vpn//rules", true},
      {"/home/u/.korvath-vpn/rules/../user.json", "/home/u/.korvath-vpn/rules", false},
      {"/home/u/.korvath-vpn/rules", "/home/u/.korvath-vpn/rules", false},
      {"/home/u/.korvath-vpn/rules/", "/home/u/.korvath-vpn/rules", false},
      {"/home/u/.korvath-vpn/rules-other/a.yaml", "/home/u/.korvath-vpn/rules", false},
      {"/etc/passwd", "/home/u/.korvath-vpn/rules", false},
  };
  for (const Case& c : cases) EXPECT_EQ(rules::isInsideDirectory(c.path, c.dir), c.inside) << c.path;
}

}  // namespace
