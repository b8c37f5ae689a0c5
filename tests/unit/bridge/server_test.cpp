// The bridge server over real loopback connections, with methods of the
// test's own: who may call, what every answer carries, and that calls run
// side by side.

#include "client/bridge/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/gate.h"
#include "unit/bridge/bridge_client.h"

namespace {

using bridge_testing::BridgeSocket;
using bridge_testing::Headers;
using bridge_testing::UpgradeOptions;
using client::bridge::MethodRegistry;
using client::bridge::PageBundle;
using client::bridge::Server;
using nlohmann::json;
using namespace std::chrono_literals;
using testing_support::Gate;

// Every call waits until `expected` calls are inside at once; true when they
// all met. Calls run one at a time would wait alone and give false.
class Meeting {
 public:
  explicit Meeting(int expected) : expected_(expected) {}
  bool attend() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    arrivedChanged_.notify_all();
    return arrivedChanged_.wait_for(lock, 20s, [this] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrivedChanged_;
  int expected_;
  int arrived_ = 0;
};

constexpr int kMeetingSize = 64;

class BridgeServerTest : public ::testing::Test {
 protected:
  BridgeServerTest() {
    methods_.add("Echo", [](const json& argument) { return argument; });
    methods_.add("Throw", [](const json&) -> json { throw std::runtime_error("boom"); });
    methods_.add("NotUtf8", [](const json&) { return json("a\xff" "b"); });
    methods_.add("Hold", [this](const json&) {
      gate_.pass();
      return json("released");
    });
    methods_.add("Meet", [this](const json&) { return json(meeting_.attend()); });
  }
  ~BridgeServerTest() override { gate_.open(); }

  void SetUp() override { ASSERT_TRUE(server_.start()); }

  std::uint16_t port() const { return server_.port(); }
  const std::string& token() const { return server_.token(); }
  std::string own() const { return "http://127.0.0.1:" + std::to_string(port()); }

  MethodRegistry methods_;
  Gate gate_;
  Meeting meeting_{kMeetingSize};
  Server server_{methods_,
                 PageBundle(std::vector<client::bridge::PageFile>{{"/index.html", "<p>index</p>"},
                                                                 {"/assets/app.js", "let a;"}}),
                 {.maxBodyBytes = 1024}};
};

// --- who may call ----------------------------------------------------------

struct RequestCase {
  const char* name;
  const char* method;
  const char* target;
  Headers headers;  // "{own}" = http://127.0.0.1:PORT, "{port}" = PORT, "{token}" = the token
  int status;
};

// Names the case in test lists (the default prints its bytes).
void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << c.name;
}

std::string filled(std::string text, const std::string& own, std::uint16_t port, const std::string& token) {
  for (auto [marker, value] : {std::pair<std::string, std::string>{"{own}", own}, {"{port}", std::to_string(port)},
                               {"{token}", token}}) {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) text.replace(at, marker.size(), value);
  }
  return text;
}

const RequestCase kRequestCases[] = {
    {"right token", "POST", "/bridge/main/App/Echo", {{"X-Bridge-Token", "{token}"}}, 200},
    {"own origin and referer", "POST", "/bridge/main/App/Echo",
     {{"X-Bridge-Token", "{token}"}, {"Origin", "{own}"}, {"Referer", "{own}/#/vpn"}}, 200},
    {"query after method", "POST", "/bridge/main/App/Echo?x=1", {{"X-Bridge-Token", "{token}"}}, 200},
    {"missing token", "POST", "/bridge/main/App/Echo", {}, 403},
    {"wrong token", "POST", "/bridge/main/App/Echo", {{"X-Bridge-Token", std::string(64, 'a')}}, 403},
    {"token with a character more", "POST", "/bridge/main/App/Echo", {{"X-Bridge-Token", "{token}0"}}, 403},
    {"foreign host", "POST", "/bridge/main/App/Echo", {{"X-Bridge-Token", "{token}"}, {"Host", "evil.example:{port}"}},
     403},
    {"localhost host", "POST", "/bridge/main/App/Echo", {{"X-Bridge-Token", "{token}"}, {"Host", "localhost:{port}"}},
     403},
    {"host of another port", "POST", "/bridge/main/App/Echo", {{"X-Bridge-Token", "{token}"}, {"Host", "127.0.0.1:1"}},
     403},
    {"foreign origin", "POST", "/bridge/main/App/Echo", {{"X-Bridge-Token", "{token}"}, {"Origin", "http://evil.example"}},
     403},
    {"null origin", "POST", "/bridge/main/App/Echo", {{"X-Bridge-Token", "{token}"}, {"Origin", "null"}}, 403},
    {"origin of another port", "POST", "/bridge/main/App/Echo",
     {{"X-Bridge-Token", "{token}"}, {"Origin", "http://127.0.0.1:1"}}, 403},
    {"foreign referer", "POST", "/bridge/main/App/Echo",
     {{"X-Bridge-Token", "{token}"}, {"Referer", "http://evil.example/page"}}, 403},
    {"referer whose host only starts like ours", "POST", "/bridge/main/App/Echo",
     {{"X-Bridge-Token", "{token}"}, {"Referer", "{own}.evil.example/"}}, 403},
    {"unknown method", "POST", "/bridge/main/App/Nope", {{"X-Bridge-Token", "{token}"}}, 404},
    {"method name in other case", "POST", "/bridge/main/App/echo", {{"X-Bridge-Token", "{token}"}}, 404},
    {"unknown method without token", "POST", "/bridge/main/App/Nope", {}, 403},
    {"other bridge path", "POST", "/bridge/main/Other/Echo", {{"X-Bridge-Token", "{token}"}}, 404},
    {"GET of a call", "GET", "/bridge/main/App/Echo", {{"X-Bridge-Token", "{token}"}}, 405},
    {"PUT of a call", "PUT", "/bridge/main/App/Echo", {{"X-Bridge-Token", "{token}"}}, 405},
    {"OPTIONS of a call", "OPTIONS", "/bridge/main/App/Echo", {{"Origin", "{own}"}}, 405},
    {"POST to the page", "POST", "/", {}, 405},
    {"DELETE of a page file", "DELETE", "/assets/app.js", {}, 405},
    {"page", "GET", "/", {}, 200},
    {"page from a foreign host", "GET", "/", {{"Host", "attacker.example:{port}"}}, 403},
    {"page fetched by a foreign origin", "GET", "/assets/app.js", {{"Origin", "http://evil.example"}}, 403},
    {"socket path without upgrade", "GET", "/bridge/ws", {}, 426},
};

class BridgeRequestTest : public BridgeServerTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(BridgeRequestTest, AnswersWithTheExpectedStatus) {
  const RequestCase& testCase = GetParam();
  Headers headers;
  for (const auto& [name, value] : testCase.headers) {
    headers.emplace_back(name, filled(value, own(), port(), token()));
  }
  auto reply = bridge_testing::request(port(), testCase.method, testCase.target, headers, "{\"a\":1}");
  EXPECT_EQ(reply.status, testCase.status) << reply.body;
  if (testCase.status == 405) {
    EXPECT_FALSE(reply.header("Allow").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BridgeRequestTest, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) {
                           std::string name;
                           for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST_F(BridgeServerTest, RefusesWebSocketUpgradesThatAreNotFromThePage) {
  struct Case {
    const char* name;
    UpgradeOptions options;
  };
  const Case cases[] = {
      {"no token", {}},
      {"wrong token", {.token = std::string(64, '0')}},
      {"cross-site page with the right token", {.token = token(), .origin = "http://evil.example"}},
      {"cross-site page without token", {.origin = "https://evil.example"}},
      {"foreign host", {.token = token(), .host = "rebound.example:" + std::to_string(port())}},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(BridgeSocket::refusedStatus(port(), testCase.options), 403) << testCase.name;
  }
  EXPECT_EQ(BridgeSocket::refusedStatus(port(), {.token = token()}), 101);
}

// --- what answers carry ----------------------------------------------------

// A Content-Security-Policy as directive → sources, in the header's order.
using Policy = std::map<std::string, std::vector<std::string>>;

Policy directivesOf(const std::string& header) {
  Policy policy;
  std::istringstream directives(header);
  for (std::string directive; std::getline(directives, directive, ';');) {
    std::istringstream words(directive);
    std::string name;
    if (!(words >> name)) continue;
    EXPECT_FALSE(policy.contains(name)) << "twice: " << name;
    auto& sources = policy[name];
    for (std::string source; words >> source;) sources.push_back(source);
  }
  return policy;
}

TEST_F(BridgeServerTest, EveryAnswerCarriesTheSecurityHeaders) {
  const bridge_testing::HttpReply replies[] = {
      bridge_testing::post(port(), "Echo", token(), "1"),
      bridge_testing::post(port(), "Echo", "wrong"),
      bridge_testing::request(port(), "GET", "/"),
      bridge_testing::request(port(), "PUT", "/"),
  };
  // Only the captcha widgets (reCAPTCHA, Turnstile) may add scripts and frames.
  const Policy expected{
      {"default-src", {"'self'"}},
      {"script-src",
       {"'self'", "https://www.google.com/recaptcha/", "https://www.gstatic.com/recaptcha/",
        "https://www.recaptcha.net/recaptcha/", "https://challenges.cloudflare.com"}},
      {"style-src", {"'self'"}},
      {"img-src", {"'self'", "data:", "blob:", "https:"}},
      {"font-src", {"'self'", "data:"}},
      {"connect-src", {own(), "ws://127.0.0.1:" + std::to_string(port())}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'none'"}},
      {"form-action", {"'none'"}},
      {"frame-src",
       {"https://www.google.com/recaptcha/", "https://recaptcha.google.com/recaptcha/",
        "https://www.recaptcha.net/recaptcha/", "https://challenges.cloudflare.com"}},
      {"frame-ancestors", {"'none'"}},
  };
  for (const auto& reply : replies) {
    const std::string policy = reply.header("Content-Security-Policy");
    EXPECT_EQ(directivesOf(policy), expected) << policy;
    EXPECT_EQ(reply.header("X-Frame-Options"), "DENY");
    EXPECT_TRUE(reply.header("Access-Control-Allow-Origin").empty());
  }
  EXPECT_EQ(replies[0].header("Cache-Control"), "no-store");
  EXPECT_EQ(replies[1].header("Cache-Control"), "no-store");
}

TEST_F(BridgeServerTest, ServesThePageFilesAndIndexForEveryOtherPath) {
  auto script = bridge_testing::request(port(), "GET", "/assets/app.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.body, "let a;");
  EXPECT_EQ(script.header("Content-Type"), "text/javascript; charset=utf-8");
  for (const char* path : {"/", "/index.html", "/vpn/nodes", "/assets/missing.js?v=2", "/../etc/passwd"}) {
    auto page = bridge_testing::request(port(), "GET", path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_EQ(page.body, "<p>index</p>") << path;
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8") << path;
  }
  auto head = bridge_testing::request(port(), "HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), "12");
  EXPECT_TRUE(head.body.empty());
}

TEST_F(BridgeServerTest, CallsCarryTheirArgumentAndResultAsJson) {
  auto object = bridge_testing::post(port(), "Echo", token(), R"({"email":"a@b","remember_me":true})");
  EXPECT_EQ(object.status, 200);
  EXPECT_EQ(object.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(object.json(), json({{"email", "a@b"}, {"remember_me", true}}));
  EXPECT_EQ(bridge_testing::post(port(), "Echo", token(), "\"1.1.1.1\"").json(), "1.1.1.1");
  EXPECT_EQ(bridge_testing::post(port(), "Echo", token(), "true").json(), true);
  auto none = bridge_testing::post(port(), "Echo", token(), "");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "null");
}

TEST_F(BridgeServerTest, RefusesBodiesThatAreNotJsonOrTooLarge) {
  EXPECT_EQ(bridge_testing::post(port(), "Echo", token(), "{not json").status, 400);
  EXPECT_EQ(bridge_testing::post(port(), "Echo", token(), "\"" + std::string(2000, 'x') + "\"").status, 413);
  EXPECT_EQ(bridge_testing::post(port(), "Echo", token(), "1").status, 200) << "the server lives on";
}

TEST_F(BridgeServerTest, AFailingMethodGivesAFailedResultAndTheServerLivesOn) {
  auto thrown = bridge_testing::post(port(), "Throw", token());
  EXPECT_EQ(thrown.status, 200);
  EXPECT_EQ(thrown.json(), json({{"success", false}, {"message", "internal error: boom"}}));
  auto invalidText = bridge_testing::post(port(), "NotUtf8", token());
  EXPECT_EQ(invalidText.status, 200);
  EXPECT_EQ(invalidText.json(), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(bridge_testing::post(port(), "Echo", token(), "2").json(), 2);
}

// --- the page's WebSocket --------------------------------------------------

TEST_F(BridgeServerTest, WebSocketAnswersEachCallUnderItsId) {
  BridgeSocket socket(port(), token());
  EXPECT_EQ(socket.selectedProtocol(), "korvath-bridge");
  socket.send(1, "Echo", {{"node_tag", "HK 01"}});
  EXPECT_EQ(socket.receive(), json({{"id", 1}, {"result", {{"node_tag", "HK 01"}}}}));
  socket.send("text-id", "Echo");
  EXPECT_EQ(socket.receive(), json({{"id", "text-id"}, {"result", nullptr}}));
  socket.send(3, "Throw");
  EXPECT_EQ(socket.receive()["result"], json({{"success", false}, {"message", "internal error: boom"}}));
}

TEST_F(BridgeServerTest, WebSocketAnswersUnknownMethodsAndBrokenCallsWithAnErrorAndGoesOn) {
  BridgeSocket socket(port(), token());
  socket.send(7, "Nope");
  auto unknown = socket.receive();
  EXPECT_EQ(unknown["id"], 7);
  EXPECT_EQ(unknown["error"]["status"], 404);
  EXPECT_FALSE(unknown.contains("result"));

  socket.sendText("not json");
  auto broken = socket.receive();
  EXPECT_TRUE(broken["id"].is_null());
  EXPECT_EQ(broken["error"]["status"], 400);

  socket.sendText(R"({"id":8,"method":5})");
  EXPECT_EQ(socket.receive()["error"]["status"], 400);

  socket.send(9, "Echo", 9);
  EXPECT_EQ(socket.receive(), json({{"id", 9}, {"result", 9}}));
}

TEST_F(BridgeServerTest, ManyCallsOverOneWebSocketRunAtTheSameTime) {
  BridgeSocket socket(port(), token());
  for (int id = 0; id < kMeetingSize; ++id) socket.send(id, "Meet");
  std::set<int> answered;
  for (int i = 0; i < kMeetingSize; ++i) {
    auto answer = socket.receive();
    EXPECT_EQ(answer["result"], true) << "call " << answer["id"] << " did not meet the others";
    answered.insert(answer["id"].get<int>());
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kMeetingSize));
}

TEST_F(BridgeServerTest, ASlowCallBlocksNeitherTheSocketNorOtherConnections) {
  BridgeSocket socket(port(), token());
  socket.send(1, "Hold");
  ASSERT_TRUE(gate_.waitForWaiting(1));

  socket.send(2, "Echo", "fast");
  EXPECT_EQ(socket.receive(), json({{"id", 2}, {"result", "fast"}}));
  EXPECT_EQ(bridge_testing::post(port(), "Echo", token(), "3").json(), 3);
  BridgeSocket other(port(), token());
  other.send(4, "Echo", 4);
  EXPECT_EQ(other.receive(), json({{"id", 4}, {"result", 4}}));

  gate_.open();
  EXPECT_EQ(socket.receive(), json({{"id", 1}, {"result", "released"}}));
}

TEST_F(BridgeServerTest, StopWaitsForRunningCallsAndEndsConnections) {
  BridgeSocket socket(port(), token());
  socket.send(1, "Hold");
  ASSERT_TRUE(gate_.waitForWaiting(1));
  std::thread opener([this] {
    std::this_thread::sleep_for(50ms);
    gate_.open();
  });
  server_.stop();  // returns only once Hold has ended
  opener.join();
  EXPECT_THROW(socket.receive(), std::exception);
  EXPECT_THROW(bridge_testing::request(port(), "GET", "/"), std::exception);
}

// --- letting the last answers go ---------------------------------------------

TEST_F(BridgeServerTest, WaitForAnswersLastsUntilTheAnswerIsWrittenSoItOutlivesStop) {
  BridgeSocket socket(port(), token());
  socket.send(1, "Hold");
  ASSERT_TRUE(gate_.waitForWaiting(1));
  auto posted = std::async(std::launch::async, [this] { return bridge_testing::post(port(), "Hold", token()); });
  ASSERT_TRUE(gate_.waitForWaiting(2));
  EXPECT_FALSE(server_.waitForAnswers(50ms)) << "two calls are still running";

  gate_.open();
  EXPECT_TRUE(server_.waitForAnswers(10s));
  server_.stop();
  EXPECT_EQ(socket.receive(), json({{"id", 1}, {"result", "released"}}));
  const auto reply = posted.get();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.json(), "released");
}

TEST_F(BridgeServerTest, ACallWhosePageHasGoneIsNotWaitedFor) {
  {
    BridgeSocket socket(port(), token());
    socket.send(1, "Hold");
    ASSERT_TRUE(gate_.waitForWaiting(1));
  }
  gate_.open();
  EXPECT_TRUE(server_.waitForAnswers(10s));
}

TEST(BridgeServer, EachStartMakesANewTokenAndTheUrlCarriesIt) {
  MethodRegistry methods;
  Server first(methods, PageBundle({}));
  Server second(methods, PageBundle({}));
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(second.start());
  EXPECT_EQ(first.token().size(), 64u);
  EXPECT_NE(first.token(), second.token());
  EXPECT_EQ(first.pageUrl(), "http://127.0.0.1:" + std::to_string(first.port()) + "/#token=" + first.token());
  EXPECT_EQ(first.origin(), "http://127.0.0.1:" + std::to_string(first.port()));
}

TEST(BridgeServer, ListensOnTheGivenPortAndReportsABusyOne) {
  MethodRegistry methods;
  Server first(methods, PageBundle({}));
  ASSERT_TRUE(first.start());
  Server second(methods, PageBundle({}), {.listen = {.host = "127.0.0.1", .port = first.port()}});
  auto started = second.start();
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message().find("127.0.0.1:" + std::to_string(first.port())), std::string::npos)
      << started.error().message();
}

TEST(BridgeServer, TakesThePreferredPortWhenItIsFreeAndAnotherWhenNot) {
  MethodRegistry methods;
  std::uint16_t remembered = 0;
  {
    Server earlier(methods, PageBundle({}));
    ASSERT_TRUE(earlier.start());
    remembered = earlier.port();
  }
  Server again(methods, PageBundle({}), {.preferredPort = remembered});
  ASSERT_TRUE(again.start());
  EXPECT_EQ(again.port(), remembered);
  EXPECT_EQ(again.origin(), "http://127.0.0.1:" + std::to_string(remembered));

  Server whileTaken(methods, PageBundle({}), {.preferredPort = remembered});
  ASSERT_TRUE(whileTaken.start());
  EXPECT_NE(whileTaken.port(), remembered);
  EXPECT_NE(whileTaken.port(), 0);
  EXPECT_EQ(bridge_testing::post(whileTaken.port(), "Missing", whileTaken.token()).status, 404) << "it serves";

  // A port given outright is never traded for another.
  Server told(methods, PageBundle({}), {.listen = {.host = "127.0.0.1", .port = remembered}, .preferredPort = 1});
  EXPECT_FALSE(told.start());
}

}  // namespace
