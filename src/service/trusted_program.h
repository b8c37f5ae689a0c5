#pragma once
// The rule for what the service runs as root: only files that nobody but
// root can have put there or changed.

#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace service {

// The account whose files are trusted: the one the service runs as (root
// in production). A service running as another user gains nothing by
// running that user's files.
struct TrustRule {
  uid_t owner = 0;
};
TrustRule serviceTrustRule();

// `path` must be absolute and resolve to a regular file owned by the rule's
// owner and not writable by group or others; every directory from / down to
// it must be owned by root or the owner and not writable by group or others.
// Returns the resolved path, which is what gets run.
base::Result<std::string> checkTrustedProgram(const std::string& path, const TrustRule& rule);

}  // namespace service
