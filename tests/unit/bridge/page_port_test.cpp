// The window's remembered page port: what a file holds and what is taken from it.

#include "client/page_port.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

TEST(PagePort, ReadsOnlyAWholePortNumber) {
  struct Case {
    const char* content;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"8123\n", 8123}, {" 8123 \r\n", 8123}, {"65535", 65535}, {"0\n", 0},   {"65536\n", 0},
      {"-1\n", 0},      {"81 23\n", 0},       {"8123x\n", 0},   {"", 0},      {"http\n", 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(base::writeFileAtomic(dir.file(client::kPagePortFile), c.content, base::kPlainFileMode));
    testing_support::LogCapture log;
    EXPECT_EQ(client::loadPagePort(dir.path()), c.port) << '"' << c.content << '"';
    EXPECT_EQ(log.contains("界面端口记录无效"), c.port == 0) << '"' << c.content << '"';
  }
}

TEST(PagePort, NoFileIsNoPortAndNoComplaint) {
  TempDir dir;
  testing_support::LogCapture log;
  EXPECT_EQ(client::loadPagePort(dir.file("not-yet")), 0);
  EXPECT_FALSE(log.contains("界面端口"));
}

TEST(PagePort, RememberingReplacesTheFileAndMakesTheFolder) {
  TempDir dir;
  const std::string configDir = dir.file(".korvath-vpn");
  client::rememberPagePort(configDir, 40001);
  client::rememberPagePort(configDir, 40002);
  EXPECT_EQ(client::loadPagePort(configDir), 40002);
  EXPECT_EQ(base::readFile(configDir + "/page-port").value_or(""), "40002\n");
  struct stat info {};
  ASSERT_EQ(stat((configDir + "/page-port").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

}  // namespace
