#include "client/core_location.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using testing_support::LogCapture;
using testing_support::TempDir;

void placeCore(const std::string& folder) {
  ASSERT_TRUE(base::makeDirectories(folder + "/Linux"));
  ASSERT_TRUE(base::writeFileAtomic(folder + "/Linux/mihomo", "#!/bin/sh\n", 0755));
}

client::LookupFolders developmentFolders(const TempDir& root) {
  return {.clientDir = root.file("app"), .installDir = root.file("lib/korvath-client"), .workingDir = root.file("work")};
}

TEST(CoreLocation, SearchOrderPrefersPackagedLayouts) {
  struct Case {
    std::string coreFolder;  // relative to the temp root
    std::string expected;
  };
  const Case cases[] = {
      {"app/extra/mihomo", "app/extra/mihomo/Linux/mihomo"},
      {"extra/mihomo", "extra/mihomo/Linux/mihomo"},  // beside the client's parent
      {"Resources/extra/mihomo", "Resources/extra/mihomo/Linux/mihomo"},
      {"lib/korvath-client/extra/mihomo", "lib/korvath-client/extra/mihomo/Linux/mihomo"},
      {"work/extra/mihomo", "work/extra/mihomo/Linux/mihomo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coreFolder);
    TempDir root;
    ASSERT_TRUE(base::makeDirectories(root.file("app")));
    ASSERT_TRUE(base::makeDirectories(root.file("work")));
    placeCore(root.file(c.coreFolder));
    LogCapture logs;
    EXPECT_EQ(client::findMihomoFrom(developmentFolders(root)), root.file(c.expected));
    EXPECT_TRUE(logs.contains("[Mihomo] ✅ 找到二进制文件: " + root.file(c.expected)));
  }
}

TEST(CoreLocation, NothingFoundLogsExpectedLayout) {
  TempDir root;
  LogCapture logs;
  EXPECT_EQ(client::findMihomoFrom(developmentFolders(root)), "");
  EXPECT_EQ(logs.lines().size(), 7u + 4u) << logs.text();
  EXPECT_TRUE(logs.contains("[Mihomo] ❌ 未找到 mihomo 二进制文件"));
  EXPECT_TRUE(logs.contains("[Mihomo] ⚠️ 期望的路径结构: " + root.file("app/extra/mihomo/Linux/mihomo")));
}

// An installed run (no working folder) never looks under the working
// folder, however a core planted there is laid out.
TEST(CoreLocation, AnInstalledRunSearchesOnlyBesideTheProgram) {
  TempDir root;
  placeCore(root.file("work/extra/mihomo"));
  const client::LookupFolders installed{.clientDir = root.file("app"), .installDir = root.file("lib/korvath-client")};
  for (const auto& folder : client::coreFolderCandidates(installed)) {
    EXPECT_FALSE(folder.starts_with(root.file("work"))) << folder;
  }
  EXPECT_EQ(client::findMihomoFrom(installed), "");
}

}  // namespace
