#pragma once
// Clean-up of the temporary files that saves killed midway leave behind.

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"

namespace base {

// Unchanged this long and unlocked, a save's temporary file has no writer:
// a save writes its file in one go and holds its lock until the rename.
inline constexpr std::chrono::seconds kStaleSaveAge{60};

struct StaleSaveSweep {
  std::vector<std::string> removed;  // paths
  std::vector<Error> failures;       // files that matched but could not be removed, or an unreadable folder
};

// Removes from `folder` itself (not its subfolders) the regular files of this
// user named like writeFileAtomic's temporary files, unchanged for at least
// `minimumAge` and not locked by a writer that still runs. A missing folder
// is no failure. Anything else, including symbolic links, stays.
StaleSaveSweep removeStaleSaveFiles(const std::string& folder, std::chrono::seconds minimumAge = kStaleSaveAge);

// removeStaleSaveFiles on each folder, logging what was removed or failed.
void removeStaleSaveFilesIn(const std::vector<std::string>& folders);

}  // namespace base
