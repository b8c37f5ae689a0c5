#pragma once
// Tells whether a file is still the very file seen before: same device and
// inode (an atomic replace makes a new one), size, and change times.

#include <optional>
#include <string>

namespace mihomo {

struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modifiedNanoseconds = 0;
  long long changedNanoseconds = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// None when the file cannot be examined.
std::optional<FileIdentity> fileIdentity(const std::string& path);

}  // namespace mihomo
