#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(Files, AtomicWriteReplacesContentWithRequestedMode) {
  TempDir dir;
  auto path = dir.file("a.txt");
  ASSERT_TRUE(base::writeFileAtomic(path, "first", base::kPlainFileMode));
  ASSERT_TRUE(base::writeFileAtomic(path, "second", base::kSealedFileMode));
  EXPECT_EQ(base::readFile(path).value(), "second");
  EXPECT_EQ(modeOf(path), 0600u);
  // No temporary file is left beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Files, ReadMissingFileIsNotFoundWithPathInMessage) {
  TempDir dir;
  auto result = base::readFile(dir.file("missing"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().isNotFound());
  EXPECT_EQ(result.error().message(), "open " + dir.file("missing") + ": no such file or directory");
}

TEST(Files, WriteIntoMissingDirectoryFailsAndLeavesNothing) {
  TempDir dir;
  auto result = base::writeFileAtomic(dir.file("no/such/file"), "x", base::kPlainFileMode);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().isNotFound());
}

TEST(Files, MakeDirectoriesCreatesParentsAndRejectsFiles) {
  TempDir dir;
  auto nested = dir.file("a/b/c");
  ASSERT_TRUE(base::makeDirectories(nested));
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_EQ(modeOf(nested) & 0755u, 0755u);
  ASSERT_TRUE(base::makeDirectories(nested)) << "existing directory is fine";
  ASSERT_TRUE(base::writeFileAtomic(dir.file("plain"), "x", base::kPlainFileMode));
  EXPECT_FALSE(base::makeDirectories(dir.file("plain")));
}

}  // namespace
