#include "client/bridge/bridge_token.h"

#include <gtest/gtest.h>

namespace {

using client::bridge::BridgeToken;

TEST(BridgeToken, Is64LowerCaseHexDigitsAndNewEachTime) {
  auto first = BridgeToken::generate();
  auto second = BridgeToken::generate();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->text().size(), 64u);
  EXPECT_EQ(first->text().find_first_not_of("0123456789abcdef"), std::string::npos) << first->text();
  EXPECT_NE(first->text(), second->text());
}

TEST(BridgeToken, MatchesOnlyItsOwnTextExactly) {
  auto token = BridgeToken::generate();
  ASSERT_TRUE(token);
  const std::string text = token->text();
  std::string lastChanged = text;
  lastChanged.back() = lastChanged.back() == '0' ? '1' : '0';
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  EXPECT_TRUE(token->matches(text));
  for (const std::string& other : {lastChanged, text.substr(0, 63), text + "0", std::string(), upper}) {
    if (other == text) continue;  // a token of digits only is its own upper case
    EXPECT_FALSE(token->matches(other)) << other;
  }
}

}  // namespace
