#include "base/http_headers.h"

#include <gtest/gtest.h>

namespace {

using base::http::Headers;

TEST(Headers, LookupIgnoresCaseAndKeepsOrderAndAllValues) {
  Headers headers;
  headers.add("Set-Cookie", "a=1");
  headers.add("content-type", "text/plain");
  headers.add("SET-COOKIE", "b=2");
  EXPECT_EQ(headers.get("Content-Type"), "text/plain");
  EXPECT_EQ(headers.get("set-cookie"), "a=1");
  EXPECT_EQ(headers.values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(headers.get("Missing"), "");
  EXPECT_FALSE(headers.has("Missing"));
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers.fields()[1].name, "content-type");
}

TEST(Headers, SetReplacesEveryFieldOfTheNameInPlace) {
  Headers headers{{"A", "1"}, {"X-Token", "old"}, {"B", "2"}, {"x-token", "older"}};
  headers.set("X-TOKEN", "new");
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers.fields()[1].name, "X-TOKEN");
  EXPECT_EQ(headers.fields()[1].value, "new");
  headers.set("C", "3");
  EXPECT_EQ(headers.fields().back().name, "C");
  headers.remove("x-token");
  EXPECT_FALSE(headers.has("X-Token"));
  EXPECT_EQ(headers.size(), 3u);
}

TEST(CanonicalHeaderKey, CapitalisesEachWordLikeGo) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (auto c : {Case{"content-type", "Content-Type"}, Case{"ACCEPT-ENCODING", "Accept-Encoding"},
                 Case{"x-api-KEY", "X-Api-Key"}, Case{"etag", "Etag"}, Case{"x--y", "X--Y"},
                 Case{"bad header", "bad header"}, Case{"", ""}}) {
    EXPECT_EQ(base::http::canonicalHeaderKey(c.in), c.out) << c.in;
  }
}

}  // namespace
