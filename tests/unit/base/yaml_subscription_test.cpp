// Round trips over the generated subscriptions that the benchmarks use
// (small, medium and large: up to 2,000 proxies and 50,000 rules).

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/files.h"
#include "base/yaml.h"
#include "support/temp_dir.h"
#include "support/value_printer.h"

namespace {

struct Subscription {
  std::string name;
  std::size_t proxies;
  std::size_t rules;
};

const Subscription kSubscriptions[] = {{"small", 50, 500}, {"medium", 500, 10000}, {"large", 2000, 50000}};

bool hasInputs(const std::string& directory) { return base::pathExists(directory + "/large.yaml"); }

// $KORVATH_BENCH_INPUTS, else bench/inputs, else generated once with seed 1.
class SubscriptionRoundTrip : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (const char* fromEnvironment = std::getenv("KORVATH_BENCH_INPUTS");
        fromEnvironment && hasInputs(fromEnvironment)) {
      directory_ = fromEnvironment;
      return;
    }
    if (hasInputs(KORVATH_SOURCE_DIR "/bench/inputs")) {
      directory_ = KORVATH_SOURCE_DIR "/bench/inputs";
      return;
    }
    if (!base::pathExists(KORVATH_CONFIG_GENERATOR)) return;
    generated_ = std::make_unique<testing_support::TempDir>();
    std::string command =
        "python3 " KORVATH_CONFIG_GENERATOR " --seed 1 --out-dir " + generated_->path() + " >/dev/null";
    if (std::system(command.c_str()) == 0) directory_ = generated_->path();
  }

  static void TearDownTestSuite() { generated_.reset(); }

  void SetUp() override {
    if (directory_.empty()) GTEST_SKIP() << "no generated subscriptions and no generator at " KORVATH_CONFIG_GENERATOR;
  }

  static std::string path(const Subscription& subscription) { return directory_ + "/" + subscription.name + ".yaml"; }

  static inline std::string directory_;
  static inline std::unique_ptr<testing_support::TempDir> generated_;
};

TEST_F(SubscriptionRoundTrip, WrittenTreeReadsBackEqualAndWritesTheSameText) {
  for (const Subscription& subscription : kSubscriptions) {
    SCOPED_TRACE(subscription.name);
    auto text = base::readFile(path(subscription));
    ASSERT_TRUE(text);
    auto tree = base::parseYamlMap(*text);
    ASSERT_TRUE(tree) << tree.error().message();
    EXPECT_EQ(tree->get("proxies").size(), subscription.proxies);
    EXPECT_EQ(tree->get("rules").size(), subscription.rules);
    EXPECT_GT(tree->get("proxy-groups").size(), 0u);

    std::string written = base::toYaml(*tree);
    auto reread = base::parseYamlMap(written);
    ASSERT_TRUE(reread) << reread.error().message();
    EXPECT_TRUE(*reread == *tree);
    EXPECT_EQ(base::toYaml(*reread), written);
  }
}

// An independent reader must find the same content in our output as in the
// original: PyYAML (libyaml) reads both and compares.
TEST_F(SubscriptionRoundTrip, PyYamlSeesTheSameDocumentAsInTheOriginal) {
  if (std::system("/usr/bin/python3 -c 'import yaml' 2>/dev/null") != 0) GTEST_SKIP() << "python3-yaml is missing";
  testing_support::TempDir scratch;
  std::string script = scratch.file("compare.py");
  ASSERT_TRUE(base::writeFileAtomic(script, R"(import sys, yaml
load = lambda p: yaml.load(open(p, encoding="utf-8"), Loader=yaml.CSafeLoader)
sys.exit(0 if load(sys.argv[1]) == load(sys.argv[2]) else 1)
)",
                                    0644));
  for (const Subscription& subscription : {kSubscriptions[0], kSubscriptions[1]}) {
    SCOPED_TRACE(subscription.name);
    auto tree = base::parseYamlMap(*base::readFile(path(subscription)));
    ASSERT_TRUE(tree);
    std::string written = scratch.file(subscription.name + ".out.yaml");
    ASSERT_TRUE(base::writeFileAtomic(written, base::toYaml(*tree), 0644));
    std::string command = "/usr/bin/python3 " + script + " " + path(subscription) + " " + written;
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
}

}  // namespace
