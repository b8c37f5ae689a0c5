// The client's service commands against a scripted socket and against the
// real service with the stand-in core under it.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/json_object_end.h"
#include "integration/service_support.h"
#include "mihomo/manager.h"
#include "mihomo/service_client.h"
#include "platform/local_socket.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;

// A command socket that records one request and answers with `replies`.
class ScriptedService {
 public:
  ScriptedService(const std::string& path, std::string replies) : replies_(std::move(replies)) {
    auto listener = platform::listenLocalSocket(path);
    EXPECT_TRUE(listener) << listener.error().message();
    listener_ = listener.value_or(-1);
    thread_ = std::thread([this] { serveOne(); });
  }
  ~ScriptedService() {
    thread_.join();
    ::close(listener_);
  }
  nlohmann::json request() {
    thread_.join();
    thread_ = std::thread([] {});
    return nlohmann::json::parse(request_, nullptr, false);
  }

 private:
  void serveOne() {
    auto connection = platform::acceptLocalConnection(listener_);
    if (!connection) return;
    base::JsonObjectEnd objectEnd;
    char buffer[4096];
    while (objectEnd.state() == base::JsonObjectEnd::State::NeedMore) {
      auto received = platform::receiveWithin(*connection, buffer, sizeof(buffer), std::chrono::seconds(10));
      if (!received || *received == 0) break;
      request_.append(buffer, *received);
      objectEnd.feed(std::string_view(buffer, *received));
    }
    (void)platform::sendAll(*connection, replies_);
    ::close(*connection);
  }

  std::string replies_;
  int listener_ = -1;
  std::string request_;
  std::thread thread_;
};

class ServiceClientScriptedTest : public testing::Test {
 protected:
  testing_support::TempDir runtime_;
  ScopedEnv runtimeVariable_{"PLOVER_RUNTIME_DIR", runtime_.path().c_str()};
  mihomo::ServiceClient client_{"Scripted"};
};

TEST_F(ServiceClientScriptedTest, SocketNamesFollowTheServiceName) {
  EXPECT_EQ(client_.getPipeName("cmd"), runtime_.path() + "/Scripted-cmd.sock");
  EXPECT_EQ(client_.getPipeName("log"), runtime_.path() + "/Scripted-log.sock");
  for (const char* value : {"X", ""}) {
    ScopedEnv name("PLOVER_SERVICE_NAME", value);
    EXPECT_EQ(mihomo::serviceNameFromEnvironment(), *value ? value : "PloverAppService");
  }
}

TEST_F(ServiceClientScriptedTest, SendsDataInMemoryOrThePathWhenThereIsNone) {
  std::string data(1000, 'y');
  {
    ScriptedService service(client_.getPipeName("cmd"), R"({"type":"error","message":"M"})");
    auto started = client_.StartCoreWithConfig("/core/mihomo", "/ignored.yaml", data);
    nlohmann::json request = service.request();
    EXPECT_EQ(request, nlohmann::json({{"cmd", "CoreON"},
                                       {"singboxPath", "/core/mihomo"},
                                       {"configData", base::encodeBase64(data)}}))
        << "data goes in memory and the path is left out";
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(), "service error: M");
  }
  std::filesystem::remove(client_.getPipeName("cmd"));
  {
    ScriptedService service(client_.getPipeName("cmd"), R"({"type":"error","message":"M"})");
    (void)client_.StartCore("/core/mihomo", "");
    EXPECT_EQ(service.request(), nlohmann::json({{"cmd", "CoreON"}, {"singboxPath", "/core/mihomo"}, {"configPath", ""}}));
  }
}

TEST_F(ServiceClientScriptedTest, ReadsTheOutcomeAfterConnecting) {
  const std::string connecting = R"({"type":"status","status":"connecting","message":"Starting kernel..."})";
  struct Case {
    std::string replies;
    std::string error;  // empty: success
  };
  for (const Case& c : {
           Case{connecting + R"({"type":"status","status":"started","message":"kernel started successfully"})", ""},
           Case{connecting + R"({"type":"error","message":"kernel failed to start: kernel is already running"})",
                "service error: kernel failed to start: kernel is already running"},
           Case{connecting, ""},
           Case{"not json", "failed to parse response: invalid reply from the service"},
           Case{"", "failed to read response: EOF"},
       }) {
    std::filesystem::remove(client_.getPipeName("cmd"));
    ScriptedService service(client_.getPipeName("cmd"), c.replies);
    auto started = client_.StartCoreWithConfig("/core/mihomo", "", "mode: rule\n");
    EXPECT_EQ(started ? std::string() : started.error().message(), c.error) << c.replies;
  }
}

TEST_F(ServiceClientScriptedTest, FailsAtOnceWithoutAService) {
  auto started = client_.StartCoreWithConfig("/core/mihomo", "", "mode: rule\n");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "failed to connect to service pipe: dial unix " + client_.getPipeName("cmd") +
                                           ": no such file or directory (is service installed?)");
  auto stopped = client_.StopCore();
  ASSERT_FALSE(stopped);
  EXPECT_NE(stopped.error().message().find("no such file or directory"), std::string::npos);
}

TEST(ServiceClientInstallTest, NamesTheMissingServiceProgram) {
  mihomo::ServiceClient client("KorvathNoInstall");
  auto installed = client.TryInstallService();
  ASSERT_FALSE(installed);
  std::string expected = (std::filesystem::canonical("/proc/self/exe").parent_path() / "plover-service").string();
  EXPECT_EQ(installed.error().message(), "服务文件不存在: " + expected);
}

TEST(ServiceClientTest, StartsFollowsAndStopsACoreUnderTheService) {
  if (std::string reason = service_test::untrustedCoreReason(); !reason.empty()) GTEST_SKIP() << reason;
  service_test::ServiceProcess service("KorvathClientTest");
  ScopedEnv runtime("PLOVER_RUNTIME_DIR", service.runtimeDirectory().c_str());
  testing_support::LogCapture log;
  const std::string config = "mode: rule\nlog-level: debug\n";
  {
    mihomo::ServiceClient client(service.name());
    ASSERT_TRUE(client.StartCoreWithConfig(service_test::trustedCoreProgram(), "", config));
    std::vector<pid_t> cores = service.children();
    ASSERT_EQ(cores.size(), 1u);
    ASSERT_TRUE(client.StopCore());
    EXPECT_TRUE(service_test::waitUntilGone(cores.front()));
  }  // the follower has ended with the core's log
  EXPECT_TRUE(log.contains("[Service Client] 📦 使用内存方式传递配置（大小: " + std::to_string(config.size()) + " 字节）"))
      << log.text();
}

TEST(ManagerServiceTest, TunPermissionFollowsTheServiceSocket) {
  testing_support::TempDir home;
  auto manager = mihomo::NewManager(KORVATH_FIXTURE_CORE_PROGRAM, home.path());
  {
    service_test::ServiceProcess service(manager->GetServiceClient().serviceName());
    ScopedEnv runtime("PLOVER_RUNTIME_DIR", service.runtimeDirectory().c_str());
    EXPECT_EQ(manager->CheckTunPermissions().value_or(false), true);
    EXPECT_EQ(service.stop(SIGTERM), 0);
    EXPECT_EQ(manager->CheckTunPermissions().value_or(true), false) << "a stopped service removes its sockets";
  }
  EXPECT_TRUE(manager->SetupFirewall());
}

}  // namespace
