// Finding and ending processes by name through /proc.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "base/files.h"
#include "platform/child_process.h"

namespace platform {
namespace {

struct ProcessEntry {
  int pid = 0;
  int parent = 0;
  unsigned owner = 0;
  char state = '?';
  std::string name;
};

// /proc/PID/stat is "PID (NAME) STATE PPID ..."; NAME may hold anything, so
// it ends at the last ")".
std::optional<ProcessEntry> readEntry(int pid) {
  const std::string directory = "/proc/" + std::to_string(pid);
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) return std::nullopt;
  auto text = base::readFile(directory + "/stat");
  if (!text) return std::nullopt;
  std::size_t open = text->find('(');
  std::size_t close = text->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 > text->size()) return std::nullopt;
  ProcessEntry entry{.pid = pid, .owner = info.st_uid, .state = (*text)[close + 2],
                     .name = text->substr(open + 1, close - open - 1)};
  entry.parent = std::atoi(text->c_str() + close + 4);
  return entry;
}

std::vector<ProcessEntry> listProcesses() {
  std::vector<ProcessEntry> entries;
  DIR* proc = ::opendir("/proc");
  if (!proc) return entries;
  while (dirent* item = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(item->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    if (auto entry = readEntry(static_cast<int>(pid))) entries.push_back(std::move(*entry));
  }
  ::closedir(proc);
  return entries;
}

// Only the caller's own processes, root included: a client run as root must
// not end the cores of the other users of the machine.
bool ownedByCaller(const ProcessEntry& entry) { return entry.owner == ::getuid(); }

}  // namespace

std::vector<int> findProcessesNamed(std::string_view name) {
  std::vector<int> found;
  for (const ProcessEntry& entry : listProcesses()) {
    if (entry.name == name && entry.state != 'Z' && ownedByCaller(entry) && entry.pid != ::getpid()) {
      found.push_back(entry.pid);
    }
  }
  return found;
}

std::vector<int> killProcessesNamed(std::string_view name) {
  std::vector<ProcessEntry> entries = listProcesses();
  std::multimap<int, int> children;  // parent -> child
  for (const ProcessEntry& entry : entries) children.emplace(entry.parent, entry.pid);
  std::vector<int> targets;
  for (const ProcessEntry& entry : entries) {
    if (entry.name == name && ownedByCaller(entry)) targets.push_back(entry.pid);
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {  // grows with each generation of descendants
    auto [first, last] = children.equal_range(targets[i]);
    for (auto it = first; it != last; ++it) targets.push_back(it->second);
  }
  std::vector<int> signalled;
  for (int pid : targets) {
    if (pid == ::getpid() || pid <= 1) continue;
    if (::kill(pid, SIGKILL) == 0) signalled.push_back(pid);
  }
  return signalled;
}

}  // namespace platform
