// Start-up clean-up of the temporary files that killed saves leave: only our
// own names, only abandoned ones, only in the folder it is given.

#include "base/stale_save_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;

void ageBy(const std::string& path, std::chrono::seconds age) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= age.count();
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void writeAged(const std::string& path, std::chrono::seconds age) {
  ASSERT_TRUE(base::writeFileAtomic(path, "content of " + path, base::kPlainFileMode));
  ageBy(path, age);
}

std::vector<std::string> temporaryFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) names.push_back(entry.path().filename());
  }
  return names;
}

TEST(StaleSaveFiles, RemovesOnlyAbandonedTemporaryFilesOfOurOwnShape) {
  TempDir dir;
  const std::string folder = dir.path();
  const auto stale = base::kStaleSaveAge + 60s;
  writeAged(dir.file("user.json.tmp-AbC123"), stale);
  writeAged(dir.file("user.json.tmp-Zz9Yy8"), 5s);  // a save of a second instance may still run
  writeAged(dir.file("user.json"), stale);
  writeAged(dir.file("notes.txt"), stale);
  // Near misses of the name: not ours, however old.
  const std::vector<std::string> similar{"user.json.tmp-AbC12",   "user.json.tmp-AbC1234",   "user.json.tmp-AbC_12",
                                         "user.json.TMP-AbC123",  "user.json.tmp-AbC123.bak", ".tmp-AbC123",
                                         "user.json.tmp-AbC1\xc3\xa9"};
  for (const auto& name : similar) writeAged(dir.file(name), stale);
  // Of our shape but no regular file: a link (to a file that must survive) and a folder.
  writeAged(dir.file("target.yaml"), stale);
  ASSERT_EQ(::symlink(dir.file("target.yaml").c_str(), dir.file("rules.yaml.tmp-Lnk123").c_str()), 0);
  ageBy(dir.file("rules.yaml.tmp-Lnk123"), stale);
  ASSERT_TRUE(base::makeDirectories(dir.file("data.tmp-Dir123")));
  ageBy(dir.file("data.tmp-Dir123"), stale);
  // Below the folder: another folder's business.
  ASSERT_TRUE(base::makeDirectories(dir.file("data")));
  writeAged(dir.file("data/user.json.tmp-Sub123"), stale);

  const auto sweep = base::removeStaleSaveFiles(folder);
  EXPECT_TRUE(sweep.failures.empty());
  EXPECT_EQ(sweep.removed, std::vector<std::string>{dir.file("user.json.tmp-AbC123")});
  EXPECT_FALSE(fs::exists(dir.file("user.json.tmp-AbC123")));
  std::vector<std::string> kept{"user.json.tmp-Zz9Yy8", "user.json", "notes.txt", "target.yaml", "data.tmp-Dir123",
                                "data/user.json.tmp-Sub123"};
  kept.insert(kept.end(), similar.begin(), similar.end());
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.file(name))) << name;
  EXPECT_TRUE(fs::is_symlink(dir.file("rules.yaml.tmp-Lnk123")));
  EXPECT_EQ(base::readFile(dir.file("target.yaml")).value(), "content of " + dir.file("target.yaml"));
}

TEST(StaleSaveFiles, MissingFolderIsNothingToDo) {
  TempDir dir;
  const auto sweep = base::removeStaleSaveFiles(dir.file("never-made"));
  EXPECT_TRUE(sweep.removed.empty());
  EXPECT_TRUE(sweep.failures.empty());
}

// A writer that stops itself in the middle of a save: the file-size limit
// interrupts its write, and its SIGXFSZ handler stops the process there,
// with the temporary file open and locked.
void stopInTheMiddle(int) { ::kill(::getpid(), SIGSTOP); }

pid_t startWriterThatStopsMidSave(const std::string& path) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  rlimit small{4096, RLIM_INFINITY};
  ::setrlimit(RLIMIT_FSIZE, &small);
  ::signal(SIGXFSZ, stopInTheMiddle);
  (void)base::writeFileAtomic(path, std::string(1 << 20, 'n'), base::kPlainFileMode);
  ::_exit(0);
}

TEST(StaleSaveFiles, KeepsTheFileOfARunningWriterAndRemovesItOnceTheWriterIsKilled) {
  TempDir dir;
  const std::string path = dir.file("config.yaml");
  ASSERT_TRUE(base::writeFileAtomic(path, "old", base::kPlainFileMode));
  const pid_t writer = startWriterThatStopsMidSave(path);
  ASSERT_GT(writer, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, WUNTRACED), writer);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the writer ended before it stopped: " << status;
  const auto midSave = temporaryFilesIn(dir.path());
  ASSERT_EQ(midSave.size(), 1u);
  EXPECT_TRUE(base::isSaveTemporaryName(midSave.front()));

  // Old enough, but its writer holds the lock.
  auto sweep = base::removeStaleSaveFiles(dir.path(), 0s);
  EXPECT_TRUE(sweep.removed.empty());
  EXPECT_EQ(temporaryFilesIn(dir.path()), midSave);

  ::kill(writer, SIGKILL);
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  // Unlocked now, but younger than the age a start-up waits for.
  sweep = base::removeStaleSaveFiles(dir.path());
  EXPECT_TRUE(sweep.removed.empty());
  EXPECT_EQ(temporaryFilesIn(dir.path()), midSave);

  ageBy(dir.file(midSave.front()), base::kStaleSaveAge);
  sweep = base::removeStaleSaveFiles(dir.path());
  EXPECT_TRUE(sweep.failures.empty());
  EXPECT_EQ(sweep.removed, std::vector<std::string>{dir.file(midSave.front())});
  EXPECT_TRUE(temporaryFilesIn(dir.path()).empty());
  EXPECT_EQ(base::readFile(path).value(), "old");
}

}  // namespace
