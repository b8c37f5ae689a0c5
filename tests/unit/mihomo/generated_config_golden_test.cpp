// Whole run configurations generated from a realistic subscription, compared
// with reviewed files under tests/golden/mihomo so that any change of the
// output shows in review. KORVATH_UPDATE_GOLDEN=1 rewrites the files instead.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/files.h"
#include "base/yaml.h"
#include "mihomo/manager.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;

const std::string kData = std::string(KORVATH_TESTS_DIR) + "/fixtures/data/mihomo/";
const std::string kGolden = std::string(KORVATH_TESTS_DIR) + "/golden/mihomo/";
constexpr const char* kNode = "🇭🇰 香港 02";

struct GoldenCase {
  const char* file;
  const char* mode;
  const char* core;
};

// Names the case in test lists (the default prints its bytes).
void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.file;
}

class GeneratedConfig : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GeneratedConfig, MatchesTheReviewedFile) {
  const GoldenCase& c = GetParam();
  ScopedEnv noKey("DUNMERE_CONFIG_KEY", nullptr);
  testing_support::TempDir home;
  auto manager = mihomo::NewManager(std::string("/opt/korvath/") + c.core, home.path());
  // A returning user: a rule file of their own and TUN switched off at the last connect.
  ASSERT_TRUE(base::makeDirectories(home.file("rules")));
  ASSERT_TRUE(base::writeFileAtomic(home.file("rules/default.yaml"),
                                    base::readFile(kData + "default-rules.yaml").value(), 0644));
  ASSERT_TRUE(manager->SaveConfig(base::parseYaml("mode: rule\ntun: {enable: false}\n").value()));

  auto subscription = base::parseYamlMap(base::readFile(kData + "subscription.yaml").value());
  ASSERT_TRUE(subscription) << subscription.error().message();
  base::Value node(base::Map{{"name", kNode}, {"tag", kNode}});
  auto generated = manager->AdjustConfig(*subscription, c.mode, &node);
  ASSERT_TRUE(generated) << generated.error().message();
  std::string text = base::toYaml(*generated);

  const std::string goldenPath = kGolden + c.file;
  const char* update = std::getenv("KORVATH_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(base::writeFileAtomic(goldenPath, text, 0644));
    GTEST_SKIP() << "rewrote " << goldenPath;
  }
  auto expected = base::readFile(goldenPath);
  ASSERT_TRUE(expected) << expected.error().message();
  EXPECT_EQ(text, *expected) << "generated configuration differs from " << goldenPath;
}

INSTANTIATE_TEST_SUITE_P(Modes, GeneratedConfig,
                         ::testing::Values(GoldenCase{"rule-ordinary.yaml", "rule", "mihomo"},
                                           GoldenCase{"global-ordinary.yaml", "global", "mihomo"},
                                           GoldenCase{"rule-smart.yaml", "rule", "mihomo-smart"},
                                           GoldenCase{"global-smart.yaml", "global", "mihomo-smart"}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
