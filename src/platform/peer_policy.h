#pragma once
// Who may use the privileged service: root, members of the administrator
// groups, and users with an active local login session.

#include <sys/types.h>

#include <string>

namespace platform {

inline constexpr const char* kAdministratorGroups[] = {"sudo", "wheel", "admin"};

// Member of sudo, wheel or admin (as primary or supplementary group).
bool isAdministrator(uid_t uid);

// An active session of the user on a local seat (systemd-logind); false
// where logind does not run.
bool hasActiveLocalSession(uid_t uid);

// The decision for one peer; `reason` names the rule that let it in.
struct PeerDecision {
  bool allowed = false;
  std::string reason;
};
PeerDecision decidePeer(uid_t uid);

}  // namespace platform
