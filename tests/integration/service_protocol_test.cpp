// The service in console mode, spoken to over its real sockets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "fixtures/core/core_process.h"
#include "integration/service_support.h"

namespace {

using service_test::ServiceProcess;
using service_test::startRequest;

const std::string kConnecting = R"({"type":"status","status":"connecting","message":"Starting kernel..."})";
const std::string kStarted = R"({"type":"status","status":"started","message":"kernel started successfully"})";
const std::string kStopped = R"({"type":"status","status":"exited","message":"kernel stopped"})";

std::string startError(const std::string& message) {
  return kConnecting + nlohmann::ordered_json{{"type", "error"}, {"message", "kernel failed to start: " + message}}.dump();
}

// A CoreOFF request of exactly `size` bytes (an unknown member pads it).
std::string paddedStop(std::size_t size) {
  std::string head = R"({"cmd":"CoreOFF","pad":")";
  std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

std::string readWhole(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool waitForFileText(const std::string& path, const std::string& text) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (readWhole(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ServiceProtocolTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new ServiceProcess(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    if (std::string reason = service_test::untrustedCoreReason(); !reason.empty()) GTEST_SKIP() << reason;
  }
  void TearDown() override { service_test::exchange(service_->socket("cmd"), R"({"cmd":"CoreOFF"})"); }

  static std::string command(std::string_view request) { return service_test::exchange(service_->socket("cmd"), request); }

  static ServiceProcess* service_;
};

ServiceProcess* ServiceProtocolTest::service_ = nullptr;

TEST_F(ServiceProtocolTest, AnswersEveryRequestOfTheProtocol) {
  struct Case {
    std::string request;
    std::string reply;
  };
  for (const Case& c : {
           Case{"hello", R"({"type":"error","message":"invalid json"})"},
           Case{R"({"cmd":1})", R"({"type":"error","message":"invalid json"})"},
           Case{R"({"cmd":"CoreON"})", R"({"type":"error","message":"missing singboxPath"})"},
           Case{R"({"cmd":"CoreON","singboxPath":"X"})", R"({"type":"error","message":"missing configPath or configData"})"},
           Case{R"({"cmd":"coreon","singboxPath":"X","configData":"eA=="})", R"({"type":"error","message":"unknown command"})"},
           Case{R"({"cmd":"CoreOFF"})", kStopped},
           Case{R"({"cmd":"CoreON","singboxPath":"X","configData":"!!"})",
                startError("failed to decode config data: illegal base64 data")},
       }) {
    EXPECT_EQ(command(c.request), c.reply) << c.request;
  }
}

TEST_F(ServiceProtocolTest, RefusesAnyProgramButItsPinnedCore) {
  if (std::string reason = service_test::untrustedCoreReason(); !reason.empty()) GTEST_SKIP() << reason;
  std::string pinned = service_test::trustedCoreProgram();
  EXPECT_EQ(command(R"({"cmd":"CoreON","singboxPath":"mihomo","configData":"eA=="})"),
            startError("core program refused: mihomo is not the core program this service runs (" + pinned + ")"));
}

TEST_F(ServiceProtocolTest, RunsOneCoreAtATimeAndStopsIt) {
  EXPECT_EQ(command(startRequest(service_test::trustedCoreProgram(), "mode: rule\n")), kConnecting + kStarted);
  std::vector<pid_t> cores = service_->children();
  ASSERT_EQ(cores.size(), 1u);
  EXPECT_TRUE(waitForFileText(service_->coreLogPath(), "Executing: "));
  EXPECT_EQ(command(startRequest(service_test::trustedCoreProgram(), "mode: rule\n")), startError("kernel is already running"));
  EXPECT_EQ(service_->children(), cores) << "the running core is untouched";

  EXPECT_EQ(command(R"({"cmd":"CoreOFF"})"), kStopped);
  EXPECT_TRUE(service_test::waitUntilGone(cores.front()));
  EXPECT_FALSE(std::filesystem::exists(service_->coreLogPath()));
}

TEST_F(ServiceProtocolTest, DataWinsOverAPathThatIsNeverLookedAt) {
  auto request = nlohmann::json::parse(startRequest(service_test::trustedCoreProgram(), "mode: rule\n"));
  request["configPath"] = "relative/and/refused";
  EXPECT_EQ(command(request.dump()), kConnecting + kStarted);
}

TEST_F(ServiceProtocolTest, TheLogFileStartsWithTheCommandLineAndHoldsTheCoreOutput) {
  ASSERT_EQ(command(startRequest(service_test::trustedCoreProgram(), "mode: rule\nlog-level: info\n")), kConnecting + kStarted);
  ASSERT_TRUE(waitForFileText(service_->coreLogPath(), "Initial configuration complete"));
  std::string firstLine = readWhole(service_->coreLogPath()).substr(0, readWhole(service_->coreLogPath()).find('\n'));
  std::string program = service_test::trustedCoreProgram();
  std::string home = std::filesystem::path(service_->coreLogPath()).parent_path().string();
  EXPECT_EQ(firstLine, "Executing: " + program + " [" + program + " -f - -d " + home + "] (with config data from stdin)");
}

TEST_F(ServiceProtocolTest, ReadsWholeRequestsHoweverTheyArrive) {
  for (std::size_t size : {std::size_t{10000}, std::size_t{8192}, std::size_t{4096}}) {
    EXPECT_EQ(command(paddedStop(size)), kStopped) << size << " bytes in one write";
  }
  // In pieces with pauses: a short read is no longer the end of a request.
  std::string request = paddedStop(9000);
  EXPECT_EQ(service_test::exchangeInPieces(service_->socket("cmd"),
                                           {request.substr(0, 100), request.substr(100, 5000), request.substr(5100)}),
            kStopped);
  EXPECT_EQ(service_test::exchangeInPieces(service_->socket("cmd"), {request.substr(0, 100), ""}),
            R"({"type":"error","message":"invalid json"})")
      << "the client's close ends a request, whole or not";
}

TEST_F(ServiceProtocolTest, TakesAThreeMebibyteConfiguration) {
  std::string config = "mode: rule\nlog-level: info\n";
  std::string comment = "# " + std::string(1021, 'c') + "\n";
  while (config.size() < (3u << 20)) config += comment;
  config += "allow-lan: false\n";
  ASSERT_EQ(command(startRequest(service_test::trustedCoreProgram(), config)), kConnecting + kStarted);
  EXPECT_TRUE(waitForFileText(service_->coreLogPath(), "Initial configuration complete"))
      << "the core read the whole configuration from its standard input";
}

TEST_F(ServiceProtocolTest, RefusesRequestsBeyondTheCap) {
  std::string request = R"({"cmd":"CoreON","singboxPath":"X","configData":")" + std::string((64u << 20) + 1, 'A') + "\"}";
  EXPECT_EQ(command(request), R"({"type":"error","message":"request too large: the limit is 64 MiB"})");
}

TEST_F(ServiceProtocolTest, ClosesAnIdleConnectionWithoutAReply) {
  std::string silent, unfinished;
  std::thread first([&] { silent = command(""); });
  std::thread second([&] { unfinished = command(R"({"cmd":"CoreOFF")"); });
  first.join();
  second.join();
  EXPECT_EQ(silent, "");
  EXPECT_EQ(unfinished, "") << "an object that never closes";
  EXPECT_EQ(command(R"({"cmd":"CoreOFF"})"), kStopped) << "the service serves on";
}

}  // namespace
