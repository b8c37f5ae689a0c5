#include "base/error.h"

#include <gtest/gtest.h>

namespace {

TEST(Error, WrapKeepsTextAndCauseChain) {
  base::Error inner("open /x: no such file or directory", ENOENT);
  auto middle = base::Error::wrap("读取用户配置失败: ", inner);
  auto outer = base::Error::wrap("outer: ", middle);
  EXPECT_EQ(outer.message(), "outer: 读取用户配置失败: open /x: no such file or directory");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), middle.message());
  EXPECT_EQ(outer.root().message(), inner.message());
  EXPECT_TRUE(outer.isNotFound());
  EXPECT_TRUE(outer.contains("读取用户配置失败: "));
}

TEST(Error, FailProducesUnexpected) {
  base::Result<int> result = base::fail("无法从任何 OSS URL 加载配置");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().cause(), nullptr);
  EXPECT_FALSE(result.error().isNotFound());
}

}  // namespace
