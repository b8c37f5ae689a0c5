#include "service/trusted_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace service {
namespace {

bool safeDirectory(const struct stat& status, const TrustRule& rule) {
  return (status.st_uid == 0 || status.st_uid == rule.owner) && (status.st_mode & 022) == 0;
}

std::string ownerName(const TrustRule& rule) {
  return rule.owner == 0 ? std::string("root") : "uid " + std::to_string(rule.owner);
}

// Every directory above the resolved file: nobody else may rename or swap it.
base::Result<void> checkDirectories(const std::filesystem::path& file, const TrustRule& rule) {
  for (std::filesystem::path directory = file.parent_path();; directory = directory.parent_path()) {
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) return std::unexpected(base::systemError("stat", directory.string(), errno));
    if (!safeDirectory(status, rule)) {
      return base::fail("directory " + directory.string() + " may be written by others than " + ownerName(rule));
    }
    if (directory == directory.root_path()) return {};
  }
}

base::Result<std::string> checkTrusted(const std::string& path, const TrustRule& rule) {
  if (path.empty() || path.front() != '/') return base::fail(path + " is not an absolute path");
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::unexpected(base::systemError("stat", path, errno));
  struct stat status {};
  if (::stat(resolved, &status) != 0) return std::unexpected(base::systemError("stat", resolved, errno));
  if (!S_ISREG(status.st_mode)) return base::fail(std::string(resolved) + " is not a regular file");
  if (status.st_uid != rule.owner) return base::fail(std::string(resolved) + " is not owned by " + ownerName(rule));
  if ((status.st_mode & 022) != 0) return base::fail(std::string(resolved) + " may be written by group or others");
  if (auto directories = checkDirectories(resolved, rule); !directories) return std::unexpected(directories.error());
  return std::string(resolved);
}

}  // namespace

TrustRule serviceTrustRule() { return TrustRule{::geteuid()}; }

base::Result<std::string> checkTrustedProgram(const std::string& path, const TrustRule& rule) {
  auto checked = checkTrusted(path, rule);
  if (!checked) return base::fail("core program refused: ", checked.error());
  return checked;
}

}  // namespace service
