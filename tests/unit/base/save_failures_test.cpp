// Saves that fail for want of room: a file-size limit (RLIMIT_FSIZE) and a
// full file system (a small tmpfs). Each keeps the old file byte for byte,
// names the failed step and leaves no temporary file.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

// Every byte value, so a changed, cut or re-encoded byte shows.
std::string binaryContent(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + 3) % 256);
  return content;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The process's file-size limit for one scope, with SIGXFSZ ignored as the
// client ignores it, so the write fails with EFBIG instead of ending us.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previousAction_);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::sigaction(SIGXFSZ, &previousAction_, nullptr);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit previous_{};
  struct sigaction previousAction_ {};
  bool set_ = false;
};

struct SizeLimitCase {
  const char* name;
  rlim_t limit;
  std::size_t newSize;
};

// Names the case in test lists (the default prints its bytes).
void PrintTo(const SizeLimitCase& c, std::ostream* os) {
  *os << c.name;
}

class SaveBeyondFileSizeLimit : public testing::TestWithParam<SizeLimitCase> {};

TEST_P(SaveBeyondFileSizeLimit, KeepsTheOldFileAndSaysWhatFailed) {
  const SizeLimitCase& params = GetParam();
  TempDir dir;
  const std::string path = dir.file("user.json");
  const std::string old = binaryContent(params.limit);  // at the limit: written before it applies
  ASSERT_TRUE(base::writeFileAtomic(path, old, base::kSealedFileMode));

  base::Result<void> saved;
  {
    ScopedFileSizeLimit limit(params.limit);
    ASSERT_TRUE(limit.set());
    saved = base::writeFileAtomic(path, binaryContent(params.newSize), base::kSealedFileMode);
  }
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().systemCode(), EFBIG);
  EXPECT_EQ(saved.error().message(), "write " + path + ": " + std::strerror(EFBIG));
  EXPECT_EQ(base::readFile(path).value(), old);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"user.json"});
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SaveBeyondFileSizeLimit,
    testing::Values(SizeLimitCase{"OneByteOver", 4096, 4097},  // a short write, then the refusal
                    SizeLimitCase{"ManyTimesOver", 4096, 1 << 20},
                    SizeLimitCase{"NothingAllowed", 0, 1}),  // the first write is refused
    [](const testing::TestParamInfo<SizeLimitCase>& info) { return std::string(info.param.name); });

// A tmpfs of its own, in a mount namespace of this test process when it may
// have one (each test runs in a process of its own), so nothing outside sees
// it and it goes away with the process whatever happens.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& where, const std::string& options) : where_(where) {
    if (::geteuid() != 0) {
      reason_ = "mounting needs root";
      return;
    }
    if (::unshare(CLONE_NEWNS) == 0) ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (::mkdir(where.c_str(), 0700) != 0 || ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      reason_ = std::string("mount tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string where_;
  std::string reason_;
  bool mounted_ = false;
};

// Writes filler until the file system refuses more; true when it did.
bool fillBlocks(const std::string& folder) {
  const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string chunk(4096, 'f');
  ssize_t written = 0;
  while ((written = ::write(fd, chunk.data(), chunk.size())) > 0) {
  }
  const bool full = written < 0 && errno == ENOSPC;
  ::close(fd);
  return full;
}

bool fillInodes(const std::string& folder) {
  for (int i = 0; i < 1000; ++i) {
    const int fd = ::open((folder + "/filler" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return errno == ENOSPC;
    ::close(fd);
  }
  return false;
}

struct FullDiskCase {
  const char* name;
  const char* mountOptions;
  std::function<bool(const std::string&)> fill;
  const char* failedStep;
};

// Names the case in test lists (the default prints its bytes).
void PrintTo(const FullDiskCase& c, std::ostream* os) {
  *os << c.name;
}

class SaveOnFullFileSystem : public testing::TestWithParam<FullDiskCase> {};

TEST_P(SaveOnFullFileSystem, KeepsTheOldFileAndSaysWhatFailed) {
  const FullDiskCase& params = GetParam();
  TempDir dir;
  const std::string folder = dir.file("small");
  SmallTmpfs tmpfs(folder, params.mountOptions);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.reason();
  const std::string path = folder + "/config.yaml";
  const std::string old = binaryContent(8192);
  ASSERT_TRUE(base::writeFileAtomic(path, old, base::kSealedFileMode));
  ASSERT_TRUE(params.fill(folder)) << "the file system did not fill up";
  const auto before = namesIn(folder);

  auto saved = base::writeFileAtomic(path, binaryContent(64 * 1024), base::kSealedFileMode);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().systemCode(), ENOSPC);
  EXPECT_EQ(saved.error().message(), std::string(params.failedStep) + " " + path + ": " + std::strerror(ENOSPC));
  EXPECT_EQ(base::readFile(path).value(), old);
  EXPECT_EQ(namesIn(folder), before) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(
    Shortages, SaveOnFullFileSystem,
    testing::Values(FullDiskCase{"NoBlocks", "size=256k,mode=0700", fillBlocks, "write"},
                    // No file can be made: the temporary file is refused.
                    FullDiskCase{"NoInodes", "nr_inodes=8,mode=0700", fillInodes, "open"}),
    [](const testing::TestParamInfo<FullDiskCase>& info) { return std::string(info.param.name); });

}  // namespace
