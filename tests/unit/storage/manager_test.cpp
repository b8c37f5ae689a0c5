#include "storage/manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/files.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

TEST(Storage, SaveCreatesDirectoryAndLoadsBackEqual) {
  TempDir dir;
  storage::Manager manager(dir.file("data"));
  const nlohmann::json value = {{"nodes", {1, 2, 3}}, {"name", "香港"}, {"nested", {{"on", true}}}};
  ASSERT_TRUE(manager.SaveJSON("doc", value));
  EXPECT_TRUE(manager.FileExists("doc"));
  EXPECT_EQ(manager.LoadJSON("doc").value(), value);
  EXPECT_EQ(base::readFile(dir.file("data/doc")).value(), value.dump(2)) << "indented, no extension";
  std::map<std::string, nlohmann::json> typed;
  ASSERT_TRUE(manager.LoadJSON("doc", typed));
  EXPECT_EQ(typed.size(), 3u);
}

TEST(Storage, MissingAndBrokenDocumentsGiveTheirErrors) {
  TempDir dir;
  storage::Manager manager(dir.path());
  auto missing = manager.LoadJSON("never");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("读取数据失败: "));
  EXPECT_TRUE(missing.error().isNotFound());

  ASSERT_TRUE(base::writeFileAtomic(dir.file("broken"), "{", 0644));
  auto broken = manager.LoadJSON("broken");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("解析数据失败: "));

  ASSERT_TRUE(manager.SaveJSON("list", nlohmann::json::array({1})));
  int wrongShape = 0;
  auto typed = manager.LoadJSON("list", wrongShape);
  ASSERT_FALSE(typed);
  EXPECT_TRUE(typed.error().message().starts_with("解析数据失败: "));
}

TEST(Storage, DeleteIsIdempotent) {
  TempDir dir;
  storage::Manager manager(dir.path());
  EXPECT_TRUE(manager.DeleteFile("never"));
  ASSERT_TRUE(manager.SaveJSON("doc", 1));
  EXPECT_TRUE(manager.DeleteFile("doc"));
  EXPECT_FALSE(manager.FileExists("doc"));
}

TEST(Storage, ConcurrentSavesAndLoadsNeverSeeTornDocuments) {
  TempDir dir;
  storage::Manager manager(dir.path());
  const nlohmann::json big = nlohmann::json::array({std::string(100000, 'x')});
  ASSERT_TRUE(manager.SaveJSON("doc", big));
  std::thread writer([&] { for (int i = 0; i < 100; ++i) ASSERT_TRUE(manager.SaveJSON("doc", big)); });
  for (int i = 0; i < 100; ++i) EXPECT_EQ(manager.LoadJSON("doc").value(), big);
  writer.join();
}

}  // namespace
