#include "base/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace base {
namespace {

// Closes a descriptor on every path out of a function.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

constexpr std::string_view kTemporarySuffix = ".tmp-";
constexpr std::size_t kTemporaryRandomLength = 6;

// A short write is followed by another, which reports why the rest does not
// fit (ENOSPC, EFBIG); a write of nothing would loop forever, so it fails.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// A second descriptor of the temporary file that holds its lock until the
// rename, after the writing descriptor is closed (a flock belongs to the open
// file, so it lasts while either descriptor is open). Best effort: where
// locks are not supported the clean-up's age rule alone protects the save.
int lockForWriting(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return -1;
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void syncDirectoryOf(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

Result<std::string> readFile(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(systemError("open", path, errno));
  std::string content;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) content.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemError("read", path, errno));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  return content;
}

Result<void> writeFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  std::string temporary = path + std::string(kTemporarySuffix) + std::string(kTemporaryRandomLength, 'X');
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(systemError("open", path, errno));
  FileDescriptor lock(lockForWriting(fd.get()));
  auto abandon = [&](const char* operation) {
    int saved = errno;
    fd.reset();
    ::unlink(temporary.c_str());
    return std::unexpected(systemError(operation, path, saved));
  };
  if (::fchmod(fd.get(), mode) != 0) return abandon("chmod");
  if (!writeAll(fd.get(), data)) return abandon("write");
  if (::fsync(fd.get()) != 0) return abandon("sync");
  if (::close(fd.release()) != 0) return abandon("close");
  if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon("rename");
  syncDirectoryOf(path);
  return {};
}

Result<void> makeDirectories(const std::string& path, mode_t mode) {
  if (path.empty()) return {};
  std::string current;
  std::filesystem::path target(path);
  for (const auto& part : target) {
    current = current.empty() ? part.string()
              : current == "/" ? current + part.string()
                               : current + "/" + part.string();
    if (::mkdir(current.c_str(), mode) != 0 && errno != EEXIST) {
      return std::unexpected(systemError("mkdir", current, errno));
    }
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(systemError("mkdir", path, errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(systemError("mkdir", path, ENOTDIR));
  return {};
}

bool isSaveTemporaryName(std::string_view name) {
  if (name.size() <= kTemporarySuffix.size() + kTemporaryRandomLength) return false;
  std::string_view random = name.substr(name.size() - kTemporaryRandomLength);
  std::string_view suffix = name.substr(name.size() - kTemporaryRandomLength - kTemporarySuffix.size(),
                                        kTemporarySuffix.size());
  return suffix == kTemporarySuffix &&
         std::ranges::all_of(random, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

void failWritesPastFileSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

bool pathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace base
