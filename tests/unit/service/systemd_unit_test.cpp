#include "service/systemd_unit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/linux/program_runner.h"
#include "support/temp_dir.h"

namespace {

TEST(ServiceNameTest, OnlyNamesThatAreSafeAsUnitAndFileNames) {
  for (const char* good : {"PloverAppService", "plover-service.2", "A_b"}) {
    EXPECT_TRUE(service::isValidServiceName(good)) << good;
  }
  for (const char* bad : {"", ".hidden", "../etc/x", "a/b", "with blank", "semi;colon", "dollar$"}) {
    EXPECT_FALSE(service::isValidServiceName(bad)) << bad;
  }
}

TEST(SystemdUnitTest, StartsTheProgramWithItsNameQuoted) {
  std::string text = service::unitText("/opt/My Apps/plover-service", "PloverAppService");
  EXPECT_NE(text.find("Description=Core Service for VPN Application\n"), std::string::npos);
  EXPECT_NE(text.find("ExecStart=\"/opt/My Apps/plover-service\" -name \"PloverAppService\"\n"), std::string::npos);
  EXPECT_NE(text.find("WantedBy=multi-user.target\n"), std::string::npos);
  EXPECT_NE(service::unitText("/opt/100%/a\"b$", "S").find(R"(ExecStart="/opt/100%%/a\"b$$")"), std::string::npos);
}

TEST(SystemdUnitTest, KeepsThePinnedCoreAndGivesTheServiceAStateDirectory) {
  std::string text = service::unitText("/usr/lib/korvath/plover-service", "PloverAppService", "/usr/lib/korvath/mihomo");
  EXPECT_NE(text.find("ExecStart=\"/usr/lib/korvath/plover-service\" -name \"PloverAppService\" -core "
                      "\"/usr/lib/korvath/mihomo\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("StateDirectory=PloverAppService\nStateDirectoryMode=0700\n"), std::string::npos) << text;
  EXPECT_EQ(service::unitText("/p", "S").find("-core"), std::string::npos) << "no -core: the core beside the program";
}

TEST(SystemdUnitTest, ConfinesTheServiceToWhatItsTunCoreNeeds) {
  std::string text = service::unitText("/usr/lib/korvath/plover-service", "PloverAppService", "/usr/lib/korvath/mihomo");
  for (const char* line : {
           "RuntimeDirectory=PloverAppService\nRuntimeDirectoryMode=0755\n",
           "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_RAW CAP_NET_BIND_SERVICE CAP_DAC_READ_SEARCH\n",
           "NoNewPrivileges=yes\n",
           "ProtectSystem=strict\n",
           "ProtectHome=read-only\n",
           "PrivateTmp=yes\n",
           "DevicePolicy=closed\nDeviceAllow=/dev/net/tun rw\n",
           "SystemCallFilter=@system-service\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  }
  EXPECT_LT(text.find("NoNewPrivileges"), text.find("[Install]")) << "hardening belongs to [Service]";
}

TEST(SystemdUnitTest, PassesSystemdAnalyzeVerify) {
  std::string analyze = platform::findProgramOnPath("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed";
  testing_support::TempDir directory;
  // verify checks that ExecStart names an executable file.
  std::string program = directory.file("plover-service");
  std::ofstream(program) << "#!/bin/sh\n";
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  std::string unit = directory.file("KorvathVerify.service");
  std::ofstream(unit) << service::unitText(program, "KorvathVerify", "/usr/lib/korvath/mihomo");
  std::string command = analyze + " verify " + unit + " > " + directory.file("verify.txt") + " 2>&1";
  int status = std::system(command.c_str());
  std::ifstream output(directory.file("verify.txt"));
  std::string text((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << text;
  EXPECT_EQ(text.find(unit), std::string::npos) << text;  // verify names the unit in every finding
}

}  // namespace
