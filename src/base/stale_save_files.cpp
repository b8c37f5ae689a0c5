#include "base/stale_save_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <expected>
#include <memory>

#include "base/files.h"
#include "base/log.h"

namespace base {
namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool oldEnough(const struct stat& info, std::chrono::seconds minimumAge) {
  // A time in the future (a clock set back) counts as fresh.
  return std::time(nullptr) - info.st_mtime >= minimumAge.count();
}

// A regular file of ours, old enough; checked before opening, so no device
// or pipe is ever opened.
bool looksAbandoned(int folder, const char* name, std::chrono::seconds minimumAge, struct stat& info) {
  return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
         info.st_uid == ::geteuid() && oldEnough(info, minimumAge);
}

// True when no writer holds the file's lock. The lock taken here is held
// until the file is gone, so a writer cannot start on it meanwhile.
// A file system without locks leaves the age rule as the only guard.
bool takeWriterLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

// The name still leads to the file that was opened and checked.
bool nameStillLeadsTo(int folder, const char* name, const struct stat& opened) {
  struct stat now {};
  return ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, opened);
}

// Removes one candidate: true when removed, false when it stays (in use,
// changed, gone), or the errno of a failed removal.
std::expected<bool, int> removeIfAbandoned(int folder, const char* name, std::chrono::seconds minimumAge) {
  struct stat found {};
  if (!looksAbandoned(folder, name, minimumAge, found)) return false;
  int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened {};
  const bool abandoned = ::fstat(fd, &opened) == 0 && sameFile(found, opened) && oldEnough(opened, minimumAge) &&
                         takeWriterLock(fd) && nameStillLeadsTo(folder, name, opened);
  const int error = abandoned && ::unlinkat(folder, name, 0) != 0 ? errno : 0;
  ::close(fd);
  if (error == ENOENT) return false;
  if (error != 0) return std::unexpected(error);
  return abandoned;
}

}  // namespace

StaleSaveSweep removeStaleSaveFiles(const std::string& folder, std::chrono::seconds minimumAge) {
  StaleSaveSweep sweep;
  Directory directory(::opendir(folder.c_str()));
  if (!directory) {
    if (errno != ENOENT) sweep.failures.push_back(systemError("open", folder, errno));
    return sweep;
  }
  const int folderFd = ::dirfd(directory.get());
  while (const dirent* entry = ::readdir(directory.get())) {
    if (!isSaveTemporaryName(entry->d_name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    auto removed = removeIfAbandoned(folderFd, entry->d_name, minimumAge);
    if (!removed) {
      sweep.failures.push_back(systemError("remove", path, removed.error()));
    } else if (*removed) {
      sweep.removed.push_back(path);
    }
  }
  return sweep;
}

void removeStaleSaveFilesIn(const std::vector<std::string>& folders) {
  for (const auto& folder : folders) {
    StaleSaveSweep sweep = removeStaleSaveFiles(folder);
    for (const auto& path : sweep.removed) logf("[APP] 🧹 已删除中断的保存留下的临时文件: {}", path);
    for (const auto& failure : sweep.failures) logf("[APP] ⚠️ 无法清理中断的保存留下的临时文件: {}", failure.message());
  }
}

}  // namespace base
