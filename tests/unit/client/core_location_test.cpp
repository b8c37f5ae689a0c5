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

TEST(CoreLocation, SearchOrderPrefersPackagedLayouts) {
  struct Case {
    std::string coreFolder;  // relative to the temp root
    std::string expected;
  };
  const Case cases[] = {
      {"app/extra/mihomo", "app/extra/mihomo/Linux/mihomo"},
      {"extra/mihomo", "extra/mihomo/Linux/mihomo"},  // beside the client's parent
      {"Resources/extra/mihomo", "Resources/extra/mihomo/Linux/mihomo"},
      {"work/extra/mihomo", "work/extra/mihomo/Linux/mihomo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coreFolder);
    TempDir root;
    ASSERT_TRUE(base::makeDirectories(root.file("app")));
    ASSERT_TRUE(base::makeDirectories(root.file("work")));
    placeCore(root.file(c.coreFolder));
    LogCapture logs;
    EXPECT_EQ(client::findMihomoFrom(root.file("app"), root.file("work")), root.file(c.expected));
    EXPECT_TRUE(logs.contains("[Mihomo] ✅ 找到二进制文件: " + root.file(c.expected)));
  }
}

TEST(CoreLocation, NothingFoundLogsExpectedLayout) {
  TempDir root;
  LogCapture logs;
  EXPECT_EQ(client::findMihomoFrom(root.file("app"), root.file("work")), "");
  EXPECT_EQ(logs.lines().size(), 6u + 4u) << logs.text();
  EXPECT_TRUE(logs.contains("[Mihomo] ❌ 未找到 mihomo 二进制文件"));
  EXPECT_TRUE(logs.contains("[Mihomo] ⚠️ 期望的路径结构: " + root.file("app/extra/mihomo/Linux/mihomo")));
}

}  // namespace
