#include "service/runtime_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

namespace service {
namespace {

std::string environmentOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

std::string workDirectoryPath(const std::string& serviceName) {
  return environmentOr("TMPDIR", "/tmp") + "/" + serviceName;
}

base::Result<std::string> ownedDirectory(const std::string& directory, mode_t mode = 0700) {
  if (::mkdir(directory.c_str(), mode) != 0 && errno != EEXIST) {
    return std::unexpected(base::systemError("mkdir", directory, errno));
  }
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0) return std::unexpected(base::systemError("lstat", directory, errno));
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 022) != 0) {
    return base::fail(directory + " is not a directory that only the service may write");
  }
  return directory;
}

// systemd lists the unit's state directories separated by colons; ours is the only one.
std::string stateDirectory() {
  const char* listed = std::getenv("STATE_DIRECTORY");
  if (listed == nullptr) return {};
  std::string directory(listed);
  return directory.substr(0, directory.find(':'));
}

}  // namespace

std::string runtimeDirectory(const std::string& serviceName) {
  return environmentOr("PLOVER_RUNTIME_DIR", ("/run/" + serviceName).c_str());
}

base::Result<std::string> preparedRuntimeDirectory(const std::string& serviceName) {
  const char* given = std::getenv("PLOVER_RUNTIME_DIR");
  if (given != nullptr && *given != '\0') return std::string(given);
  // Clients of every user connect inside it, so it is searchable by all.
  return ownedDirectory(runtimeDirectory(serviceName), 0755);
}

std::string socketPath(const std::string& serviceName, std::string_view kind) {
  return fmt::format("{}/{}-{}.sock", runtimeDirectory(serviceName), serviceName, kind);
}

base::Result<std::string> coreWorkDirectory(const std::string& serviceName) {
  return ownedDirectory(workDirectoryPath(serviceName));
}

base::Result<std::string> coreHomeDirectory(const std::string& serviceName) {
  std::string state = stateDirectory();
  if (state.empty() || state.front() != '/') return coreWorkDirectory(serviceName);
  return ownedDirectory(state);
}

std::string coreLogName(const std::string& serviceName) { return serviceName + "_core.log"; }

std::string coreLogPath(const std::string& serviceName) {
  return workDirectoryPath(serviceName) + "/" + coreLogName(serviceName);
}

}  // namespace service
