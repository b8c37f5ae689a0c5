#pragma once
// Whole-file reads and atomic whole-file writes.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

constexpr mode_t kSealedFileMode = 0600;
constexpr mode_t kPlainFileMode = 0644;
constexpr mode_t kDirectoryMode = 0755;

// Errors read "open PATH: reason"; isNotFound() tells a missing file.
Result<std::string> readFile(const std::string& path);

// Writes `data` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so readers see either the old or the new content.
// Any failure (a full disk, a file-size limit, a failed sync or close)
// removes the temporary file, keeps the old content and names the step that
// failed: "write PATH: No space left on device". The temporary file is
// locked (flock) while it is written, so a clean-up can tell a save in
// progress from one that was killed midway.
Result<void> writeFileAtomic(const std::string& path, std::string_view data, mode_t mode);

// Whether `name` has the shape of writeFileAtomic's temporary files:
// "<target name>.tmp-" and six letters or digits, as mkstemp fills them.
bool isSaveTemporaryName(std::string_view name);

// Ignores SIGXFSZ for the whole process, so a write past the file-size limit
// (RLIMIT_FSIZE) fails with EFBIG and is reported instead of ending the
// process. Programs started later get the default back only if the starter
// resets it.
void failWritesPastFileSizeLimit();

// mkdir -p with `mode` for the directories it creates.
Result<void> makeDirectories(const std::string& path, mode_t mode = kDirectoryMode);

bool pathExists(const std::string& path);

}  // namespace base
