// The core manager starting and ending the stand-in core as a real child
// process: standard input, controller secret, status of a core that ended
// by itself, ending every core by name, and the error-output watcher.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/yaml.h"
#include "fixtures/core/core_process.h"
#include "mihomo/api_client.h"
#include "mihomo/manager.h"
#include "platform/child_process.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace {

using testing_support::LogCapture;
using testing_support::ScopedEnv;
using testing_support::TempDir;

using testing_support::eventually;

bool processAlive(int pid) {
  auto stat = base::readFile(fmt::format("/proc/{}/stat", pid));
  if (!stat) return false;
  std::size_t close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
}

base::Value yaml(const std::string& text) {
  auto value = base::parseYaml(text);
  EXPECT_TRUE(value) << (value ? "" : value.error().message());
  return value ? *value : base::Value();
}

class CoreProcessControl : public ::testing::Test {
 protected:
  void TearDown() override { (void)manager_.Stop(); }

  void store(const std::string& extra) {
    const int controller = fixture_core::freeLoopbackPort();
    ASSERT_TRUE(manager_.SaveConfig(yaml(fmt::format("port: {}\nsocks-port: {}\nexternal-controller: 127.0.0.1:{}\n{}",
                                                      fixture_core::freeLoopbackPort(),
                                                      fixture_core::freeLoopbackPort(), controller, extra))));
    controllerPort_ = controller;
  }

  TempDir home_;
  ScopedEnv productionRun_{"KORVATH_RUN_MODE", nullptr};
  mihomo::Manager manager_{fixture_core::fixtureCoreProgram(), home_.path()};
  int controllerPort_ = 0;
};

TEST_F(CoreProcessControl, StartsWithOwnSecretAndStopsLeavingNoCore) {
  store("mode: global\n");
  ASSERT_TRUE(manager_.Start());
  EXPECT_EQ(manager_.GetStatus(), 1);
  EXPECT_EQ(manager_.apiPort(), controllerPort_);

  // No secret in the store: the core got one of this run, the controller
  // client uses it, and a client without it is refused.
  const std::string secret = manager_.apiSecret();
  EXPECT_EQ(secret.size(), 32u);
  ASSERT_TRUE(manager_.GetAPIClient()->WaitForAPI(std::chrono::seconds(5)));
  auto mode = manager_.GetCurrentMode();
  ASSERT_TRUE(mode) << mode.error().message();
  EXPECT_EQ(*mode, "GLOBAL");
  auto open = mihomo::APIClient(mihomo::apiBaseURL(controllerPort_), "").GetConfig();
  ASSERT_FALSE(open);
  EXPECT_TRUE(open.error().contains("HTTP 401")) << open.error().message();
  auto stored = manager_.loadDataConfig();
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->contains("secret"));

  ASSERT_TRUE(manager_.Stop());
  EXPECT_EQ(manager_.GetStatus(), 0);
  EXPECT_TRUE(platform::findProcessesNamed("mihomo").empty());

  // The next run gets a fresh secret.
  ASSERT_TRUE(manager_.Start());
  EXPECT_NE(manager_.apiSecret(), secret);
}

// A core started from a thread that blocks signals (GLib's threads do) must
// still end on SIGTERM and SIGINT: it starts with an empty signal mask.
TEST_F(CoreProcessControl, CoreStartsWithNoBlockedSignals) {
  store("");
  base::Result<void> started;
  std::thread([&] {
    sigset_t blocked;
    sigfillset(&blocked);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    started = manager_.Start();
  }).join();
  ASSERT_TRUE(started) << started.error().message();
  auto cores = platform::findProcessesNamed("mihomo");
  ASSERT_EQ(cores.size(), 1u);
  auto status = base::readFile(fmt::format("/proc/{}/status", cores.front()));
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("SigBlk:\t0000000000000000"), std::string::npos) << *status;
}

TEST_F(CoreProcessControl, SecretFromTheStoreIsKept) {
  store("secret: stored-secret\n");
  ASSERT_TRUE(manager_.Start());
  EXPECT_EQ(manager_.apiSecret(), "stored-secret");
  ASSERT_TRUE(manager_.GetAPIClient()->WaitForAPI(std::chrono::seconds(5)));
  auto mode = manager_.GetCurrentMode();
  ASSERT_TRUE(mode) << mode.error().message();
  EXPECT_EQ(*mode, "RULE");
}

TEST_F(CoreProcessControl, CoreThatEndsByItselfIsNotRunning) {
  store("");
  ASSERT_TRUE(manager_.Start());
  auto cores = platform::findProcessesNamed("mihomo");
  ASSERT_EQ(cores.size(), 1u);
  ASSERT_EQ(::kill(cores.front(), SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return manager_.GetStatus() == 0; }));
  LogCapture log;
  EXPECT_TRUE(manager_.Stop());
  EXPECT_FALSE(log.contains("强制终止"));  // nothing was held any more
}

TEST_F(CoreProcessControl, CoreThatExitsAtOnceFailsTheStart) {
  store("mode: bogus\n");
  auto started = manager_.Start();
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().message().starts_with("启动 mihomo 失败: ")) << started.error().message();
  EXPECT_TRUE(started.error().contains("exit status 1")) << started.error().message();
  EXPECT_EQ(manager_.GetStatus(), 0);
}

// A core that runs but never opens its controller is of no use: the start
// fails once the wait runs out, and that core is stopped.
TEST(CoreStartFailures, CoreThatNeverAnswersFailsTheStartAndIsStopped) {
  TempDir home;
  ASSERT_TRUE(base::makeDirectories(home.file("bin")));
  ASSERT_TRUE(base::writeFileAtomic(home.file("bin/mihomo"), "#!/bin/sh\ncat > /dev/null\nsleep 30\n", 0755));
  testing_support::RefusingPort controller;
  mihomo::Manager manager(home.file("bin/mihomo"), home.path());
  ASSERT_TRUE(manager.SaveConfig(yaml(fmt::format("external-controller: 127.0.0.1:{}\n", controller.port()))));
  auto started = manager.Start();
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().message().starts_with("启动 mihomo 失败: 内核控制器在 5000 毫秒内未应答（最后一次: "))
      << started.error().message();
  EXPECT_TRUE(started.error().contains("connection refused")) << started.error().message();
  EXPECT_EQ(manager.GetStatus(), 0);
  EXPECT_TRUE(platform::findProcessesNamed("mihomo").empty());
}

TEST_F(CoreProcessControl, StartEndsEveryOtherCoreOfTheUser) {
  store("");
  fixture_core::CoreProcess stray({.config = fmt::format("port: {}\n", fixture_core::freeLoopbackPort())});
  ASSERT_TRUE(stray.waitForOutput("Initial configuration complete"));
  platform::ChildSpec sleeper{.arguments = {"/bin/sleep", "30"}};
  auto bystander = platform::ChildProcess::launch(sleeper);
  ASSERT_TRUE(bystander);

  ASSERT_TRUE(manager_.Start());
  EXPECT_TRUE(stray.waitForExit(std::chrono::seconds(5)).has_value());
  EXPECT_EQ(platform::findProcessesNamed("mihomo").size(), 1u);
  EXPECT_FALSE(bystander->hasExited());  // not named mihomo
  (void)bystander->kill();
}

// The store read back after a save comes from memory, but a file changed by
// another writer since is read again.
TEST(CoreStore, ChangeByAnotherWriterIsReadAgain) {
  TempDir home;
  mihomo::Manager manager(fixture_core::fixtureCoreProgram(), home.path());
  ASSERT_TRUE(manager.SaveConfig(yaml("mode: rule\nport: 1\n")));
  auto saved = manager.loadDataConfig();
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, yaml("mode: rule\nport: 1\n"));
  ASSERT_TRUE(base::writeFileAtomic(manager.dataConfigPath(), "mode: global\nport: 2\n", 0600));
  auto changed = manager.loadDataConfig();
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, yaml("mode: global\nport: 2\n"));
}

TEST(KillCoresByName, ChildrenOfACoreEndWithIt) {
  // A program named mihomo (a shell under that name) with a child of another name.
  TempDir dir;
  ASSERT_EQ(::symlink("/bin/sh", dir.file("mihomo").c_str()), 0);
  const std::string pidFile = dir.file("child.pid");
  auto core = platform::ChildProcess::launch(
      {.arguments = {dir.file("mihomo"), "-c", "sleep 30 & echo $! > " + pidFile + "; wait"}});
  ASSERT_TRUE(core);
  std::string childPid;
  ASSERT_TRUE(eventually([&] {
    auto text = base::readFile(pidFile);
    return text && text->ends_with('\n') && !(childPid = *text).empty();
  }));
  const int child = std::stoi(childPid);
  ASSERT_TRUE(processAlive(child));

  auto ended = platform::killProcessesNamed("mihomo");
  EXPECT_NE(std::find(ended.begin(), ended.end(), core->pid()), ended.end());
  EXPECT_NE(std::find(ended.begin(), ended.end(), child), ended.end());
  EXPECT_TRUE(core->waitForExit(std::chrono::seconds(5)));
  EXPECT_EQ(core->exitText(), "signal: killed");
  EXPECT_TRUE(eventually([&] { return !processAlive(child); }));
}

TEST(KillCoresByName, CoresOfOtherUsersAreLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a program as another user needs root";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_EQ(::symlink("/bin/sh", dir.file("mihomo").c_str()), 0);
  auto foreign = platform::ChildProcess::launch({.arguments = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                                               "--clear-groups", dir.file("mihomo"), "-c", "sleep 30; :"}});
  ASSERT_TRUE(foreign);
  ASSERT_TRUE(eventually([&] {
    auto comm = base::readFile(fmt::format("/proc/{}/comm", foreign->pid()));
    return comm && *comm == "mihomo\n";
  }));

  auto ended = platform::killProcessesNamed("mihomo");
  EXPECT_EQ(std::find(ended.begin(), ended.end(), foreign->pid()), ended.end());
  EXPECT_TRUE(processAlive(foreign->pid())) << "another user's core survives a root client's sweep";
  ASSERT_TRUE(foreign->kill());
  EXPECT_TRUE(foreign->waitForExit(std::chrono::seconds(5)));
}

struct ControllerCase {
  const char* stored;
  int port;
};

// Names the case in test lists (the default prints its bytes).
void PrintTo(const ControllerCase& c, std::ostream* os) {
  *os << c.stored;
}

class ControllerAddress : public ::testing::TestWithParam<ControllerCase> {};

// The port is learned before the launch, so a missing program shows it too.
TEST_P(ControllerAddress, PortComesFromAddressWithOneColon) {
  TempDir home;
  mihomo::Manager manager(home.file("missing/mihomo"), home.path());
  ASSERT_TRUE(manager.SaveConfig(yaml(fmt::format("external-controller: '{}'\n", GetParam().stored))));
  auto started = manager.Start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(),
            "启动 mihomo 失败: fork/exec " + home.file("missing/mihomo") + ": no such file or directory");
  EXPECT_EQ(manager.apiPort(), GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Forms, ControllerAddress,
                         ::testing::Values(ControllerCase{":9097", 9097}, ControllerCase{"0.0.0.0:9097", 9097},
                                           ControllerCase{"127.0.0.1:+9098", 9098},
                                           ControllerCase{"[::1]:9097", 9090}, ControllerCase{"::1:9097", 9090},
                                           ControllerCase{"127.0.0.1:http", 9090}));

TEST(CoreStartFailures, WithoutStoreOrProgram) {
  TempDir home;
  LogCapture log;
  mihomo::Manager noStore(fixture_core::fixtureCoreProgram(), home.path());
  auto started = noStore.Start();
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().message().starts_with("加载配置失败: 读取配置文件失败: ")) << started.error().message();
  EXPECT_TRUE(log.contains("[Mihomo] ⚠️ 预加载配置失败: "));

  mihomo::Manager noProgram("", home.path());
  ASSERT_TRUE(noProgram.SaveConfig(yaml("mode: rule\n")));
  auto empty = noProgram.Start();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "启动 mihomo 失败: exec: no command");
  EXPECT_TRUE(noProgram.Stop());  // nothing to stop is not a failure
}

TEST(CoreStartFailures, TunModeWaitsForTheService) {
  TempDir home;
  ScopedEnv runtime("PLOVER_RUNTIME_DIR", home.path().c_str());  // no service sockets there
  mihomo::Manager manager(fixture_core::fixtureCoreProgram(), home.path());
  ASSERT_TRUE(manager.SaveConfig(yaml("mode: rule\n")));
  mihomo::TUNConfig tun;
  tun.Enable = true;
  ASSERT_TRUE(manager.SetTUNConfig(tun));
  auto started = manager.Start();
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().message().starts_with("服务启动失败: failed to connect to service pipe: "))
      << started.error().message();
  EXPECT_EQ(manager.GetStatus(), 0);
  EXPECT_TRUE(platform::findProcessesNamed("mihomo").empty());
}

// In a development run the core's error output is read: its TUN permission
// error switches TUN off in the store. The stand-in program here is a script
// that prints that error once the test lets it.
TEST(CoreErrorOutputWatcher, TunPermissionErrorDisablesTun) {
  TempDir home;
  ScopedEnv development("KORVATH_RUN_MODE", "dev");
  const std::string gate = home.file("gate");
  const std::string script = fmt::format(
      "#!/bin/sh\ncat > /dev/null\nwhile [ ! -e {} ]; do sleep 0.02; done\n"
      "echo 'level=error msg=\"Start TUN listening error: configure tun interface: operation not permitted\"' >&2\n"
      "exec sleep 30\n",
      gate);
  ASSERT_TRUE(base::makeDirectories(home.file("bin")));
  ASSERT_TRUE(base::writeFileAtomic(home.file("bin/mihomo"), script, 0755));
  // The script opens no controller; this server answers for it, so the start is ready.
  testing_support::LoopbackHttpServer controller;
  controller.reply("GET", "/version", 200, R"({"version":"script"})");
  mihomo::Manager manager(home.file("bin/mihomo"), home.path());
  ASSERT_TRUE(manager.SaveConfig(yaml(fmt::format("mode: rule\nexternal-controller: 127.0.0.1:{}\n", controller.port()))));
  ASSERT_TRUE(manager.Start());

  mihomo::TUNConfig tun;
  tun.Enable = true;
  ASSERT_TRUE(manager.SetTUNConfig(tun));
  LogCapture log;
  ASSERT_TRUE(base::writeFileAtomic(gate, "", 0644));
  EXPECT_TRUE(eventually([&] { return log.contains("[Mihomo] ✅ 已自动禁用 TUN"); }));
  EXPECT_TRUE(log.contains("[Mihomo] ⚠️ TUN 权限错误，自动禁用 TUN"));
  auto after = manager.GetTUNConfig();
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->Enable);
  EXPECT_TRUE(manager.Stop());
}

}  // namespace
