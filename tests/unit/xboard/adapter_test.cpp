// The adapter's parts that need no panel; the exchanges with a panel are
// tested against the fixture panel in tests/integration.

#include "xboard/adapter.h"

#include <gtest/gtest.h>

namespace xboard {
namespace {

TEST(AdapterTest, BuildUrlJoinsWithSingleSlashes) {
  struct Case {
    const char* base;
    const char* prefix;
    const char* path;
    const char* url;
  };
  const Case cases[] = {
      {"https://panel.example/", "", "/user/getSubscribe", "https://panel.example/api/v1/user/getSubscribe"},
      {"https://panel.example/", "/", "user/getSubscribe", "https://panel.example/user/getSubscribe"},
      {"https://panel.example//", "///", "//x", "https://panel.example/x"},
      {"https://panel.example", "api/v1", "x", "https://panel.example/api/v1/x"},
      {"https://panel.example/", "api/v1/", "/user/getSubscribe", "https://panel.example/api/v1/user/getSubscribe"},
      {"https://panel.example/base", "/api/v2//", "passport/auth/login",
       "https://panel.example/base/api/v2/passport/auth/login"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Adapter(c.base, c.prefix).buildURL(c.path), c.url) << c.base << " " << c.prefix << " " << c.path;
  }
}

TEST(AdapterTest, NewAdapterDefaultsThePrefix) {
  auto adapter = NewAdapter("https://panel.example", "");
  EXPECT_EQ(adapter->apiPathPrefix(), "/api/v1");
  EXPECT_EQ(adapter->bearerToken(), "");
  EXPECT_FALSE(adapter->GetUserInfo());
  EXPECT_FALSE(adapter->GetCachedSubscribeInfo());
}

TEST(AdapterTest, SetTokenAddsTheBearerWordOnlyWhenMissing) {
  Adapter adapter("https://panel.example", "");
  adapter.SetToken("abc");
  EXPECT_EQ(adapter.bearerToken(), "Bearer abc");
  adapter.SetToken("Bearer xyz");
  EXPECT_EQ(adapter.bearerToken(), "Bearer xyz");
  adapter.SetToken("bearer xyz");
  EXPECT_EQ(adapter.bearerToken(), "Bearer bearer xyz");
  adapter.SetToken("");
  EXPECT_EQ(adapter.bearerToken(), "");
}

TEST(AdapterTest, UserAgentNamesTheVersionAndFixedSystem) {
  EXPECT_EQ(Adapter("https://p", "").getUserAgent(),
            std::string("PLOVERAPP/") + AppVersion + " (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)");
  EXPECT_STREQ(AppVersion, "3.0.4");
}

TEST(AdapterTest, MaskRevealsNothingOfTheCredential) {
  const std::string masked = maskCredential("Bearer abc123");
  EXPECT_EQ(masked.find_first_of("Bearer abc123"), std::string::npos);
  EXPECT_EQ(maskCredential(std::string(300, 'k')), masked);  // not even the length
}

TEST(AdapterTest, CallsThatNeedACredentialFailWithoutOne) {
  Adapter adapter("http://127.0.0.1:1", "");
  for (auto call : {+[](Adapter& a) { return a.GetSubscribeInfo().error().message(); },
                    +[](Adapter& a) { return a.GetClashMetaConfig().error().message(); },
                    +[](Adapter& a) { return a.GetSingBoxConfig().error().message(); }}) {
    EXPECT_EQ(call(adapter), "请先登录");
  }
  auto nodes = adapter.ExtractNodes(base::Value(base::Map{}));
  ASSERT_FALSE(nodes);
  EXPECT_EQ(nodes.error().message(), "订阅信息为空");
}

}  // namespace
}  // namespace xboard
