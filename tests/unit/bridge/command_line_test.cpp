#include "client/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using client::parseCommandLine;

base::Result<client::CommandLine> parse(std::vector<const char*> words) {
  words.insert(words.begin(), "korvath-client");
  return parseCommandLine(static_cast<int>(words.size()), words.data());
}

TEST(CommandLine, ReadsEveryOptionInBothSpellings) {
  auto options = parse({"--headless", "--listen", "127.0.0.1:8123", "--url-file=/tmp/u"});
  ASSERT_TRUE(options) << options.error().message();
  EXPECT_TRUE(options->headless);
  EXPECT_EQ(options->listen.host, "127.0.0.1");
  EXPECT_EQ(options->listen.port, 8123);
  EXPECT_EQ(options->urlFile, "/tmp/u");
  EXPECT_FALSE(options->help || options->version || options->autostart);

  auto other = parse({"--listen=[::1]:0", "--url-file", "u.txt", "--version", "-h", "--autostart"});
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_EQ(other->listen.host, "::1");
  EXPECT_EQ(other->urlFile, "u.txt");
  EXPECT_TRUE(other->version && other->help);
  EXPECT_TRUE(other->autostart);
  EXPECT_FALSE(other->headless);
}

TEST(CommandLine, DefaultsToLoopbackWithASystemChosenPort) {
  auto options = parse({});
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->headless);
  EXPECT_EQ(options->listen.host, "127.0.0.1");
  EXPECT_EQ(options->listen.port, 0);
  EXPECT_TRUE(options->urlFile.empty());
}

TEST(CommandLine, RefusesWhatItCannotUse) {
  struct Case {
    std::vector<const char*> words;
    const char* message;
  };
  const Case cases[] = {
      {{"--listen"}, "--listen needs a value"},
      {{"--url-file"}, "--url-file needs a value"},
      {{"--url-file="}, "--url-file needs a path"},
      {{"--listen", "0.0.0.0:80"}, "--listen: listen host 0.0.0.0 is not a loopback address"},
      {{"--listen=127.0.0.1"}, "--listen: listen address \"127.0.0.1\" lacks :PORT"},
      {{"--window"}, "unknown option --window"},
      {{"--listenx=1"}, "unknown option --listenx=1"},
      {{"headless"}, "unknown option headless"},
      {{"--autostart=yes"}, "unknown option --autostart=yes"},
  };
  for (const auto& testCase : cases) {
    auto options = parse(testCase.words);
    ASSERT_FALSE(options) << testCase.message;
    EXPECT_EQ(options.error().message(), testCase.message);
  }
}

}  // namespace
