#pragma once
// Whole-file reads and atomic whole-file writes.

#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace base {

constexpr mode_t kSealedFileMode = 0600;
constexpr mode_t kPlainFileMode = 0644;
constexpr mode_t kDirectoryMode = 0755;

// Errors read "open PATH: reason"; isNotFound() tells a missing file.
Result<std::string> readFile(const std::string& path);

// Writes `data` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so readers see either the old or the new content.
Result<void> writeFileAtomic(const std::string& path, std::string_view data, mode_t mode);

// mkdir -p with `mode` for the directories it creates.
Result<void> makeDirectories(const std::string& path, mode_t mode = kDirectoryMode);

bool pathExists(const std::string& path);

}  // namespace base
