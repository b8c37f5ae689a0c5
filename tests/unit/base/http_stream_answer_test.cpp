// Answers that never end (a stream of JSON lines): the caller says when the
// body read so far is enough (ClientOptions::bodyComplete).

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/http_client.h"
#include "support/loopback_http_server.h"

namespace base::http {
namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackHttpServer;

bool holdsALine(std::string_view body) { return body.find('\n') != std::string_view::npos; }

// One line every 20 ms for as long as the client listens.
void serveEndlessLines(LoopbackHttpServer& server) {
  server.on("GET", "/stream", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(20ms);
      const std::string line = R"({"up":1,"down":2})" "\n";
      return sink.write(line.data(), line.size());
    });
  });
}

TEST(HttpStreamAnswerTest, AnEndlessAnswerEndsWhereTheCallerSays) {
  LoopbackHttpServer server;
  serveEndlessLines(server);
  ClientOptions options;
  options.timeout = 5s;
  options.bodyComplete = holdsALine;
  const Client client(options);
  auto answer = client.get(server.url("/stream"));
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "{\"up\":1,\"down\":2}\n");
  EXPECT_FALSE(answer->bodyError);

  // The connection it ended is not reused; the client goes on working.
  auto again = client.get(server.url("/stream"));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->body, answer->body);
}

TEST(HttpStreamAnswerTest, WithoutItAnEndlessAnswerRunsIntoTheTimeLimit) {
  LoopbackHttpServer server;
  serveEndlessLines(server);
  ClientOptions options;
  options.timeout = 300ms;
  auto failed = Client(options).get(server.url("/stream"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().contains("deadline exceeded")) << failed.error().message();
}

TEST(HttpStreamAnswerTest, AnAnswerThatEndsFirstIsWhole) {
  LoopbackHttpServer server;
  server.reply("GET", "/short", 200, "no line end");
  ClientOptions options;
  options.bodyComplete = holdsALine;
  auto answer = Client(options).get(server.url("/short"));
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->body, "no line end");
  EXPECT_FALSE(answer->bodyError);
}

}  // namespace
}  // namespace base::http
