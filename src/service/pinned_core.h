#pragma once
// The one core program the service runs. It is fixed when the service is
// installed (its -core option, kept in the unit's command line) or is the
// mihomo program shipped beside plover-service; a request can only name it,
// never choose another.

#include <string>

#include "base/error.h"
#include "service/trusted_program.h"

namespace service {

// Where the client's build layouts put the core, relative to the folder of
// plover-service (which is the client's folder), then "mihomo" beside it.
// The first that exists; the first candidate when none does.
std::string defaultCorePath(const std::string& serviceFolder);

// The -core option when given (it must be absolute), else the default beside
// the running program.
base::Result<std::string> pinnedCorePath(const std::string& coreOption);

// The program to run for a request naming `requested`: the pinned core once
// it passes the trust rule, and only when `requested` is that same file.
base::Result<std::string> coreForRequest(const std::string& requested, const std::string& pinned,
                                         const TrustRule& rule);

}  // namespace service
