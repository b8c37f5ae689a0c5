// The service's boundary: who may talk to it, what it runs, and how it
// installs itself.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "integration/service_support.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using service_test::ServiceProcess;
using service_test::startRequest;

const std::string kStopped = R"({"type":"status","status":"exited","message":"kernel stopped"})";
const std::string kConnecting = R"({"type":"status","status":"connecting","message":"Starting kernel..."})";

// A user made for the test (and removed after it), optionally in extra groups.
class TestUser {
 public:
  TestUser(const std::string& role, const std::string& groups) : name_("kvt" + role + std::to_string(::getpid())) {
    std::string command = "useradd -M -N -s /usr/sbin/nologin " + (groups.empty() ? "" : "-G " + groups + " ") + name_;
    created_ = std::system(command.c_str()) == 0;
    if (const passwd* entry = ::getpwnam(name_.c_str()); created_ && entry) {
      uid_ = entry->pw_uid;
      gid_ = entry->pw_gid;
    }
  }
  ~TestUser() {
    if (created_) (void)std::system(("userdel " + name_ + " 2>/dev/null").c_str());
  }
  bool created() const { return created_ && uid_ != 0; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // Sends `request` to `socketPath` from a process running as this user; what came back.
  std::string exchangeAs(const std::string& socketPath, const std::string& request) const {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "<pipe failed>";
    pid_t child = ::fork();
    if (child == 0) {
      ::close(pipeEnds[0]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(3);
      std::string reply = service_test::exchange(socketPath, request);
      (void)!::write(pipeEnds[1], reply.data(), reply.size());
      ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string reply;
    char buffer[4096];
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof(buffer))) > 0;) reply.append(buffer, count);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? reply : "<could not become the user>";
  }

 private:
  std::string name_;
  bool created_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

TEST(ServicePeerTest, RefusesUsersWhoAreNeitherAdministratorsNorLoggedInLocally) {
  if (::geteuid() != 0) GTEST_SKIP() << "creating test users and switching to them needs root";
  ServiceProcess service("KorvathPeerTest");
  TestUser stranger("peer", "");
  ASSERT_TRUE(stranger.created()) << "useradd failed";
  for (const char* kind : {"cmd", "log"}) {
    EXPECT_EQ(stranger.exchangeAs(service.socket(kind), R"({"cmd":"CoreOFF"})"), "") << kind;
    std::string refusal = "refused a connection on " + service.socket(kind) + " from uid " + std::to_string(stranger.uid());
    EXPECT_NE(service.errorOutput().find(refusal), std::string::npos) << service.errorOutput();
  }
  if (::getgrnam("sudo") == nullptr) GTEST_SKIP() << "no sudo group on this system for the administrator case";
  TestUser administrator("adm", "sudo");
  ASSERT_TRUE(administrator.created()) << "useradd failed";
  EXPECT_EQ(administrator.exchangeAs(service.socket("cmd"), R"({"cmd":"CoreOFF"})"), kStopped);
  EXPECT_EQ(service_test::exchange(service.socket("cmd"), R"({"cmd":"CoreOFF"})"), kStopped) << "root is served";
}

// Copies of the stand-in core in places the service must or must not trust.
class ServiceProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string reason = service_test::untrustedCoreReason(); !reason.empty()) GTEST_SKIP() << reason;
    // Beside the trusted stand-in core: a folder closed to others all the way up.
    std::string pattern = fs::path(service_test::trustedCoreProgram()).parent_path().string() + "/service-programs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    trusted_ = pattern;
    fs::permissions(trusted_, fs::perms(0755));
  }
  void TearDown() override {
    if (!trusted_.empty()) fs::remove_all(trusted_);
  }

  std::string copyCore(const std::string& directory, const std::string& name, mode_t mode) {
    std::string path = directory + "/" + name;
    fs::copy_file(KORVATH_FIXTURE_CORE_PROGRAM, path);
    ::chmod(path.c_str(), mode);
    return path;
  }

  static std::string start(const ServiceProcess& service, const std::string& program,
                           const std::string& config = "mode: rule\n") {
    return service_test::exchange(service.socket("cmd"), startRequest(program, config));
  }

  testing_support::TempDir shared_;  // under the shared temporary directory
  std::string trusted_;
};

TEST_F(ServiceProgramTest, RunsItsPinnedCoreOnlyWhenNoOneElseCouldHaveChangedIt) {
  {
    std::string program = copyCore(trusted_, "mihomo", 0755);
    ServiceProcess service("KorvathProgramTest", program);
    EXPECT_EQ(start(service, program),
              kConnecting + R"({"type":"status","status":"started","message":"kernel started successfully"})");
    service_test::exchange(service.socket("cmd"), R"({"cmd":"CoreOFF"})");
    // The stopped core stays listed until the service has reaped it.
    ASSERT_TRUE(testing_support::eventually([&] { return service.children().empty(); }));
  }

  fs::permissions(shared_.path(), fs::perms(0755));
  struct Case {
    std::string program;
    std::string reason;
  };
  for (const Case& c : {Case{copyCore(trusted_, "group-writable-mihomo", 0775), "may be written by group or others"},
                        Case{copyCore(shared_.path(), "mihomo", 0755), "may be written by others than"},
                        Case{trusted_, "is not a regular file"},
                        Case{trusted_ + "/absent", "no such file or directory"}}) {
    ServiceProcess service("KorvathProgramTest", c.program);
    std::string reply = start(service, c.program);
    EXPECT_TRUE(reply.starts_with(kConnecting)) << reply;
    EXPECT_NE(reply.find(R"("message":"kernel failed to start: core program refused: )"), std::string::npos) << reply;
    EXPECT_NE(reply.find(c.reason), std::string::npos) << reply;
    EXPECT_TRUE(service.children().empty()) << c.program;
  }
}

TEST_F(ServiceProgramTest, RefusesAPinnedProgramOwnedByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TestUser owner("own", "");
  ASSERT_TRUE(owner.created());
  std::string program = copyCore(trusted_, "mihomo", 0755);
  ASSERT_EQ(::chown(program.c_str(), owner.uid(), owner.gid()), 0);
  ServiceProcess service("KorvathProgramTest", program);
  std::string reply = start(service, program);
  EXPECT_NE(reply.find("is not owned by root"), std::string::npos) << reply;
}

TEST_F(ServiceProgramTest, WithoutACoreOptionRunsTheMihomoBesideItself) {
  std::string service = trusted_ + "/plover-service";
  fs::copy_file(service_test::serviceProgram(), service);
  ::chmod(service.c_str(), 0755);
  std::string program = copyCore(trusted_, "mihomo", 0755);
  ServiceProcess beside("KorvathBesideTest", "", service);
  EXPECT_NE(beside.output().find("Core program: " + program + "\n"), std::string::npos) << beside.output();
  EXPECT_EQ(start(beside, program),
            kConnecting + R"({"type":"status","status":"started","message":"kernel started successfully"})");
  service_test::exchange(beside.socket("cmd"), R"({"cmd":"CoreOFF"})");
}

// A script that, if anything ran it, would leave a marker file.
struct Interpreter {
  std::string program;
  std::string script;
};

std::vector<Interpreter> interpretersWritingTo(const std::string& marker) {
  std::vector<Interpreter> found;
  for (const char* shell : {"/bin/sh", "/usr/bin/sh"}) {
    if (fs::exists(shell)) found.push_back({shell, "touch '" + marker + "'\n"});
  }
  if (fs::exists("/usr/bin/python3")) found.push_back({"/usr/bin/python3", "open('" + marker + "', 'w')\n"});
  return found;
}

TEST_F(ServiceProgramTest, RefusesEveryOtherProgramWhateverItsOwnerAndRunsNothing) {
  ServiceProcess service("KorvathProgramTest");
  std::string pinned = service_test::trustedCoreProgram();
  std::string marker = trusted_ + "/marker";
  // Root-owned programs a request might name: interpreters, a link to one
  // named like the core, and an exact copy of the core at another path.
  std::vector<Interpreter> programs = interpretersWritingTo(marker);
  ASSERT_FALSE(programs.empty()) << "no interpreter on this system";
  fs::create_symlink(programs.front().program, trusted_ + "/mihomo");
  programs.push_back({trusted_ + "/mihomo", programs.front().script});
  programs.push_back({copyCore(trusted_, "mihomo-copy", 0755), programs.front().script});
  std::string scriptFile = trusted_ + "/script";
  for (const Interpreter& program : programs) {
    std::ofstream(scriptFile) << program.script;
    std::string refusal = "kernel failed to start: core program refused: " + program.program +
                          " is not the core program this service runs (" + pinned + ")";
    auto byPath = nlohmann::json::parse(startRequest(program.program, ""));
    byPath.erase("configData");
    byPath["configPath"] = scriptFile;
    for (const std::string& request : {startRequest(program.program, program.script), byPath.dump()}) {
      std::string reply = service_test::exchange(service.socket("cmd"), request);
      EXPECT_TRUE(reply.starts_with(kConnecting)) << reply;
      EXPECT_NE(reply.find(R"({"type":"error","message":"kernel failed to start: )"), std::string::npos) << reply;
      if (request.find("configData") != std::string::npos) {
        EXPECT_NE(reply.find(refusal), std::string::npos) << reply;
      }
      EXPECT_TRUE(service.children().empty()) << program.program;
    }
  }
  // Anything started would have run by now; nothing was.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(service.coreLogPath()));
}

// Every line of /etc/shadow, and each password field on its own.
std::vector<std::string> shadowSecrets() {
  std::vector<std::string> secrets;
  std::ifstream shadow("/etc/shadow");
  for (std::string line; std::getline(shadow, line);) {
    if (line.empty()) continue;
    secrets.push_back(line);
    std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first != std::string::npos && second != std::string::npos && second - first > 3) {
      secrets.push_back(line.substr(first + 1, second - first - 1));
    }
  }
  return secrets;
}

TEST_F(ServiceProgramTest, RefusesAConfigurationPathAndLetsNoByteOfItOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "reading /etc/shadow to look for it needs root";
  std::vector<std::string> secrets = shadowSecrets();
  ASSERT_FALSE(secrets.empty());
  ServiceProcess service("KorvathShadowTest");
  std::string pinned = service_test::trustedCoreProgram();
  std::string followed;
  std::thread follower([&] { followed = service_test::exchange(service.socket("log"), ""); });

  auto request = nlohmann::json::parse(startRequest(pinned, ""));
  request.erase("configData");
  request["configPath"] = "/etc/shadow";
  std::string reply = service_test::exchange(service.socket("cmd"), request.dump());
  EXPECT_EQ(reply, kConnecting + R"({"type":"error","message":"kernel failed to start: config path refused: )"
                                 R"(the service takes the configuration only as configData"})");
  EXPECT_TRUE(service.children().empty());
  follower.join();  // the relay gives up on a core log that never comes
  EXPECT_FALSE(fs::exists(service.coreLogPath()));

  // With data beside it, the data runs and the path is never looked at: the
  // core's home is the service's own folder, not /etc.
  request["configData"] = nlohmann::json::parse(startRequest(pinned, "mode: rule\n"))["configData"];
  EXPECT_EQ(service_test::exchange(service.socket("cmd"), request.dump()),
            kConnecting + R"({"type":"status","status":"started","message":"kernel started successfully"})");
  ASSERT_TRUE(testing_support::eventually([&] { return fs::exists(service.coreLogPath()); }));
  std::string coreLog;
  ASSERT_TRUE(testing_support::eventually([&] {
    std::ifstream file(service.coreLogPath());
    coreLog.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return coreLog.find('\n') != std::string::npos;
  }));
  EXPECT_EQ(coreLog.find(" /etc"), std::string::npos) << coreLog;
  EXPECT_NE(coreLog.find("-d " + service.temporaryDirectory() + "/KorvathShadowTest]"), std::string::npos) << coreLog;
  service_test::exchange(service.socket("cmd"), R"({"cmd":"CoreOFF"})");
  service.stop(SIGTERM);

  for (const std::string& secret : secrets) {
    for (const std::string* seen : {&reply, &followed, &coreLog}) EXPECT_EQ(seen->find(secret), std::string::npos);
    EXPECT_EQ(service.errorOutput().find(secret), std::string::npos);
    EXPECT_EQ(service.output().find(secret), std::string::npos);
  }
}

struct ProgramRun {
  int status = -1;
  std::string output;
  std::string errors;
};

// plover-service with `arguments`, a stand-in systemctl first on PATH and
// the unit directory in a temporary directory.
class ServiceInstallTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(units_.file("units"));
    std::ofstream(tools_.file("systemctl")) << "#!/bin/sh\necho \"$@\" >> " << tools_.file("calls.txt")
                                            << "\n[ -e " << tools_.file("fail") << " ] && exit 1\nexit 0\n";
    fs::permissions(tools_.file("systemctl"), fs::perms(0755));
  }

  ProgramRun run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), service_test::serviceProgram());
    std::string command = "PATH=" + tools_.path() + ":$PATH PLOVER_SYSTEMD_UNIT_DIR=" + units_.file("units");
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    command += " > " + units_.file("out.txt") + " 2> " + units_.file("err.txt");
    int status = std::system(command.c_str());
    return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(units_.file("out.txt")),
               readFile(units_.file("err.txt"))};
  }

  static std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string unit() const { return units_.file("units") + "/KorvathInstall.service"; }
  std::string calls() const { return readFile(tools_.file("calls.txt")); }

  testing_support::TempDir units_;
  testing_support::TempDir tools_;
};

// "2026/12/16 15:04:05 TEXT\n"
testing::AssertionResult stampedLine(const std::string& errors, const std::string& text) {
  if (std::regex_match(errors, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )" + text + "\n"))) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "standard error was: " << errors;
}

TEST_F(ServiceInstallTest, InstallsOnceAndUninstallsOnce) {
  ProgramRun first = run({"-name", "KorvathInstall", "-action", "install"});
  EXPECT_EQ(first.status, 0);
  EXPECT_TRUE(stampedLine(first.errors, "服务 KorvathInstall 安装成功"));
  std::string text = readFile(unit());
  EXPECT_NE(text.find("ExecStart=\"" + fs::canonical(service_test::serviceProgram()).string() +
                      "\" -name \"KorvathInstall\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(calls().find("enable KorvathInstall.service"), std::string::npos) << calls();

  fs::last_write_time(unit(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  auto before = fs::last_write_time(unit());
  ProgramRun second = run({"-name", "KorvathInstall", "-action", "install"});
  EXPECT_EQ(second.status, 0);
  EXPECT_TRUE(stampedLine(second.errors, "服务 KorvathInstall 已存在"));
  EXPECT_EQ(fs::last_write_time(unit()), before) << "the installed service stays as it was";

  ProgramRun removed = run({"-name", "KorvathInstall", "-action", "uninstall"});
  EXPECT_EQ(removed.status, 0);
  EXPECT_TRUE(stampedLine(removed.errors, "服务 KorvathInstall 卸载成功"));
  EXPECT_FALSE(fs::exists(unit()));
  EXPECT_NE(calls().find("disable KorvathInstall.service"), std::string::npos) << calls();

  ProgramRun again = run({"-name", "KorvathInstall", "-action", "uninstall"});
  EXPECT_EQ(again.status, 0);
  EXPECT_TRUE(stampedLine(again.errors, "服务 KorvathInstall 不存在"));
}

TEST_F(ServiceInstallTest, KeepsTheCoreGivenAtInstallForEveryStart) {
  ProgramRun installed = run({"-name", "KorvathInstall", "-action", "install", "-core", "/usr/lib/korvath/mihomo"});
  EXPECT_EQ(installed.status, 0) << installed.errors;
  std::string text = readFile(unit());
  EXPECT_NE(text.find("\" -name \"KorvathInstall\" -core \"/usr/lib/korvath/mihomo\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("StateDirectory=KorvathInstall\n"), std::string::npos) << text;
  EXPECT_EQ(run({"-name", "KorvathInstall", "-action", "uninstall"}).status, 0);

  for (const char* action : {"install", "run"}) {
    ProgramRun relative = run({"-name", "KorvathInstall", "-action", action, "-core", "mihomo"});
    EXPECT_EQ(relative.status, 1) << action;
    EXPECT_NE(relative.errors.find("the core program must be an absolute path: mihomo"), std::string::npos)
        << relative.errors;
    EXPECT_FALSE(fs::exists(unit()));
  }
}

TEST_F(ServiceInstallTest, AFailedEnableLeavesNoUnitBehind) {
  std::ofstream(tools_.file("fail")) << "";
  ProgramRun failed = run({"-name", "KorvathInstall", "-action", "install"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.errors.find("创建服务失败: systemctl exited with status 1"), std::string::npos) << failed.errors;
  EXPECT_FALSE(fs::exists(unit()));
}

TEST_F(ServiceInstallTest, UsageAndCommandLineErrors) {
  ProgramRun usage = run({"-name", "  "});
  EXPECT_EQ(usage.status, 0);
  EXPECT_TRUE(usage.output.starts_with("Usage: " + service_test::serviceProgram() + " -name <ServiceName>"))
      << usage.output;
  ProgramRun bad = run({"-bogus"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.errors.find("flag provided but not defined: -bogus"), std::string::npos) << bad.errors;
  ProgramRun badName = run({"-name", "../../etc/evil", "-action", "install"});
  EXPECT_EQ(badName.status, 1);
  EXPECT_NE(badName.errors.find("invalid service name"), std::string::npos) << badName.errors;
}

}  // namespace
