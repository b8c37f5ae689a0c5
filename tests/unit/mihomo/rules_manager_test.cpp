#include "mihomo/rules_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/yaml.h"
#include "support/temp_dir.h"
#include "yaml_literal.h"

namespace {

using mihomo::RuleFile;
using mihomo_test::yaml;

std::vector<std::string> rulesOf(const base::Map& config) {
  std::vector<std::string> rules;
  for (const base::Value& rule : config.get("rules").asList()) rules.push_back(rule.asString());
  return rules;
}

base::Map configWithRules(std::vector<std::string> rules) {
  base::Map config;
  config.set("rules", base::List(rules.begin(), rules.end()));
  return config;
}

TEST(ApplyRuleFile, WorkedExample) {
  base::Map config = configWithRules({"A", "B", "M"});
  mihomo::applyRuleFile(config, RuleFile{{"X", "1,Y,y,Y"}, {"1,Z,z,Z", "W"}, {"B"}});
  EXPECT_EQ(rulesOf(config), (std::vector<std::string>{"X", "A", "Y,y,Y", "Z,z,Z", "M", "W"}));
}

TEST(ApplyRuleFile, EditsInFileOrderWithPositions) {
  struct Case {
    const char* name;
    std::vector<std::string> rules;
    RuleFile file;
    std::vector<std::string> expected;
  } cases[] = {
      {"later same position goes in front", {"A", "M"}, {{"1,R,1,x", "1,R,2,x"}, {}, {}}, {"A", "R,2,x", "R,1,x", "M"}},
      {"prepend positions count before plain rules",
       {"A", "B", "M"},
       {{"P1", "P2", "2,Q,q,Q"}, {}, {}},
       {"P1", "P2", "A", "B", "Q,q,Q", "M"}},
      {"prepend zero, negative and large positions",
       {"A", "M"},
       {{"0,F,f,F", "-5,G,g,G", "99,E,e,E"}, {}, {}},
       {"G,g,G", "F,f,F", "A", "M", "E,e,E"}},
      {"append positions count from the end",
       {"A", "B", "M"},
       {{}, {"1,Z,z,Z", "0,E,e,E", "-2,N,n,N", "99,F,f,F"}, {}},
       {"F,f,F", "A", "B", "Z,z,Z", "M", "E,e,E", "N,n,N"}},
      {"append positions ignore plain appended rules",
       {"A", "M"},
       {{}, {"W", "1,Z,z,Z"}, {}},
       {"A", "Z,z,Z", "M", "W"}},
      {"delete removes every copy, exact text", {"A", "B", "A", "a", "A "}, {{}, {}, {"A"}}, {"B", "a", "A "}},
      {"delete never removes added rules", {"A", "M"}, {{"D"}, {"D"}, {"D"}}, {"D", "A", "M", "D"}},
      {"two-field entry is plain", {"A", "M"}, {{"10,MATCH"}, {}, {}}, {"10,MATCH", "A", "M"}},
      {"blanks around the number",
       {"A", "M"},
       {{" 1 ,DOMAIN,a.com,DIRECT"}, {}, {}},
       {"A", "DOMAIN,a.com,DIRECT", "M"}},
      {"first field not a number is plain", {"A"}, {{"DOMAIN,a.com,DIRECT"}, {}, {}}, {"DOMAIN,a.com,DIRECT", "A"}},
  };
  for (const Case& c : cases) {
    base::Map config = configWithRules(c.rules);
    mihomo::applyRuleFile(config, c.file);
    EXPECT_EQ(rulesOf(config), c.expected) << c.name;
  }
}

TEST(ApplyRuleFile, EmptyFileLeavesRulesExactlyAsTheyWere) {
  base::Value config = yaml("rules: [A, [B, C], {x: 1}, 5]\n");
  base::Value before = config;
  mihomo::applyRuleFile(*config.ifMap(), RuleFile{});
  EXPECT_EQ(config, before);
}

TEST(ApplyRuleFile, AnyEditFlattensRulesToTexts) {
  base::Value config = yaml("rules: [A, [B, 7, C], {x: 1}, 5, true, null, Z]\n");
  mihomo::applyRuleFile(*config.ifMap(), RuleFile{{}, {}, {"absent"}});
  EXPECT_EQ(config, yaml("rules: [A, 'B,C', Z]\n"));
}

TEST(ApplyRuleFile, MissingOrOddRulesStartEmpty) {
  for (const char* document : {"port: 1\n", "rules: text\n", "rules: {a: b}\n", "rules: null\n"}) {
    base::Value config = yaml(document);
    mihomo::applyRuleFile(*config.ifMap(), RuleFile{{"P", "3,POS,p,P", "1,Q,q,Q"}, {}, {}});
    EXPECT_EQ(rulesOf(*config.ifMap()), (std::vector<std::string>{"P", "POS,p,P", "Q,q,Q"})) << document;
  }
}

class RulesManagerFiles : public ::testing::Test {
 protected:
  testing_support::TempDir dir_;
  mihomo::RulesManager manager_{dir_.file("rules")};

  void writeRuleFile(const std::string& name, const std::string& text) {
    ASSERT_TRUE(base::makeDirectories(dir_.file("rules")));
    ASSERT_TRUE(base::writeFileAtomic(dir_.file("rules/" + name), text, 0644));
  }
};

TEST_F(RulesManagerFiles, PathOfProfileWithDefault) {
  EXPECT_EQ(manager_.GetRulePath(""), dir_.file("rules/default.yaml"));
  EXPECT_EQ(manager_.GetRulePath("work"), dir_.file("rules/work.yaml"));
}

TEST_F(RulesManagerFiles, MissingFileIsEmptyAndLeavesConfigurationAlone) {
  auto file = manager_.LoadRuleFile("default");
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_TRUE(file->empty());
  base::Value config = yaml("rules: [A, [B, C], {x: 1}]\n");
  base::Value before = config;
  ASSERT_TRUE(manager_.ApplyRules(*config.ifMap(), "default"));
  EXPECT_EQ(config, before);
}

TEST_F(RulesManagerFiles, SaveThenLoadRoundTripsAndOmitsEmptyLists) {
  RuleFile file{{"DOMAIN,a.com,DIRECT", "1,DOMAIN,b.com,节点选择"}, {}, {"MATCH,DIRECT"}};
  ASSERT_TRUE(manager_.SaveRuleFile("", file));
  auto text = base::readFile(dir_.file("rules/default.yaml"));
  ASSERT_TRUE(text);
  auto document = base::parseYaml(*text);
  ASSERT_TRUE(document);
  EXPECT_TRUE(document->contains("prepend"));
  EXPECT_FALSE(document->contains("append"));
  EXPECT_TRUE(document->contains("delete"));
  EXPECT_EQ(manager_.LoadRuleFile("default").value(), file);

  struct stat info {};
  ASSERT_EQ(::stat(dir_.file("rules/default.yaml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(dir_.file("rules").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(RulesManagerFiles, ReadsFileWrittenByHandIgnoringOtherKeys) {
  writeRuleFile("default.yaml",
                "# mine\nprepend:\n  - DOMAIN,a.com,DIRECT\n  - 443\nappend: ~\nextra: [1, 2]\ndelete: [B]\n");
  auto file = manager_.LoadRuleFile("");
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(*file, (RuleFile{{"DOMAIN,a.com,DIRECT", "443"}, {}, {"B"}}));
}

TEST_F(RulesManagerFiles, MalformedFilesFailWithParseError) {
  for (const char* text :
       {"prepend: [a, b\n", "- a\n- b\n", "prepend: {a: b}\n", "prepend: [[a]]\n", "delete: text\n", "just text\n"}) {
    writeRuleFile("default.yaml", text);
    auto file = manager_.LoadRuleFile("default");
    ASSERT_FALSE(file) << text;
    EXPECT_TRUE(file.error().message().starts_with("解析规则文件失败: ")) << file.error().message();
    base::Value config = yaml("rules: [A]\n");
    auto applied = manager_.ApplyRules(*config.ifMap(), "default");
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), file.error().message());
    EXPECT_EQ(config, yaml("rules: [A]\n"));
  }
}

TEST_F(RulesManagerFiles, UnreadableFileFailsWithReadError) {
  ASSERT_TRUE(base::makeDirectories(dir_.file("rules/default.yaml")));  // a directory where the file should be
  auto file = manager_.LoadRuleFile("default");
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().message().starts_with("读取规则文件失败: ")) << file.error().message();
}

TEST_F(RulesManagerFiles, SaveFailsWhenDirectoryCannotBeCreated) {
  ASSERT_TRUE(base::writeFileAtomic(dir_.file("blocker"), "x", 0644));
  mihomo::RulesManager blocked(dir_.file("blocker/rules"));
  auto saved = blocked.SaveRuleFile("default", RuleFile{{"A"}, {}, {}});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().message().starts_with("创建规则目录失败: ")) << saved.error().message();
}

TEST_F(RulesManagerFiles, ProfilesLeavingTheDirectoryAreRefused) {
  writeRuleFile("secret.yaml", "prepend: [SECRET]\n");
  ASSERT_TRUE(base::makeDirectories(dir_.file("rules/sub")));
  for (const char* profile : {"../secret", "..", ".", "sub/../../x", "a/b", "a\\b", "/etc/passwd", "..\\x"}) {
    EXPECT_FALSE(manager_.LoadRuleFile(profile)) << profile;
    EXPECT_FALSE(manager_.SaveRuleFile(profile, RuleFile{{"A"}, {}, {}})) << profile;
    base::Map config;
    EXPECT_FALSE(manager_.ApplyRules(config, profile)) << profile;
  }
  EXPECT_FALSE(base::pathExists(dir_.file("x.yaml")));
  EXPECT_FALSE(base::pathExists(dir_.file("rules.yaml")));
  EXPECT_FALSE(base::pathExists(dir_.file(".yaml")));
  EXPECT_EQ(base::readFile(dir_.file("rules/secret.yaml")).value(), "prepend: [SECRET]\n");
}

TEST_F(RulesManagerFiles, ApplyRulesUsesTheProfileFile) {
  ASSERT_TRUE(manager_.SaveRuleFile("default", RuleFile{{"X", "1,Y,y,Y"}, {"1,Z,z,Z", "W"}, {"B"}}));
  base::Map config = configWithRules({"A", "B", "M"});
  ASSERT_TRUE(manager_.ApplyRules(config, "default"));
  EXPECT_EQ(rulesOf(config), (std::vector<std::string>{"X", "A", "Y,y,Y", "Z,z,Z", "M", "W"}));
}

}  // namespace
