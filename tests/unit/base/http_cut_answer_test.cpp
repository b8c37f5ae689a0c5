// Answers whose body stops short, kept apart from failed exchanges when the
// caller asks for it (ClientOptions::keepCutAnswers).

#include <gtest/gtest.h>

#include "base/http_client.h"
#include "support/loopback_http_server.h"

namespace base::http {
namespace {

using testing_support::LoopbackHttpServer;
using testing_support::RawResponseServer;

ClientOptions keeping() {
  ClientOptions options;
  options.keepCutAnswers = true;
  return options;
}

TEST(HttpCutAnswerTest, ACutBodyFailsTheCallUnlessKept) {
  RawResponseServer server(RawResponseServer::cutBody(1000, "only this much"));
  auto failed = Client().get(server.url("/x"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Get \"" + server.url("/x") + "\": unexpected EOF");

  auto kept = Client(keeping()).get(server.url("/x"));
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->status, 200);
  EXPECT_EQ(kept->body, "only this much");
  ASSERT_TRUE(kept->bodyError);
  EXPECT_EQ(kept->bodyError->message(), "unexpected EOF");
}

TEST(HttpCutAnswerTest, ABodyOverTheLimitIsABodyError) {
  LoopbackHttpServer server;
  server.reply("GET", "/big", 200, std::string(5000, 'b'));
  ClientOptions options = keeping();
  options.maxBodyBytes = 4096;
  auto kept = Client(options).get(server.url("/big"));
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->status, 200);
  ASSERT_TRUE(kept->bodyError);
  EXPECT_EQ(kept->bodyError->message(), "http: response body too large (limit 4096 bytes)");
}

TEST(HttpCutAnswerTest, WithoutAHeadTheCallStillFails) {
  RawResponseServer silentClose("");
  auto failed = Client(keeping()).get(silentClose.url("/x"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().contains("EOF")) << failed.error().message();

  testing_support::RefusingPort refusing;
  EXPECT_FALSE(Client(keeping()).get(refusing.url("/x")));
}

TEST(HttpCutAnswerTest, AWholeAnswerHasNoBodyError) {
  LoopbackHttpServer server;
  server.reply("GET", "/ok", 200, "fine");
  auto answer = Client(keeping()).get(server.url("/ok"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "fine");
  EXPECT_FALSE(answer->bodyError);
}

}  // namespace
}  // namespace base::http
