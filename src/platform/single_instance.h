#pragma once
// One client per configuration: the first start listens on a Unix socket in
// its configuration folder; a later start finds it, asks it to show its
// window and leaves. Only processes of the same user are heard or believed.

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"

namespace platform {

class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;  // stops listening and removes the socket
};

struct InstanceClaim {
  std::unique_ptr<InstanceGuard> guard;  // set: this process is the first
  bool forwarded = false;                // true: an earlier instance was asked to show itself
};

// Claims `socketPath` for this process, calling `onAnotherStart` (on a
// thread of its own) whenever a later start knocks; or, when an instance of
// the same user already listens there, knocks on it.
base::Result<InstanceClaim> claimSingleInstance(const std::string& socketPath, std::function<void()> onAnotherStart);

}  // namespace platform
