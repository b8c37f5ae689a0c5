#include "platform/peer_policy.h"

#include <grp.h>
#include <pwd.h>
#include <systemd/sd-login.h>

#include <cstdlib>
#include <vector>

namespace platform {
namespace {

struct Account {
  std::string name;
  gid_t primaryGroup = 0;
};

bool lookUpAccount(uid_t uid, Account& account) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  account = {found->pw_name, found->pw_gid};
  return true;
}

std::vector<gid_t> groupsOf(const Account& account) {
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  while (::getgrouplist(account.name.c_str(), account.primaryGroup, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count) + 16);
    count = static_cast<int>(groups.size());
  }
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

bool groupIdOf(const char* name, gid_t& gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  gid = found->gr_gid;
  return true;
}

bool isLocalSeatSession(const char* session) {
  char* seat = nullptr;
  bool onSeat = ::sd_session_get_seat(session, &seat) >= 0 && seat != nullptr;
  std::free(seat);
  return onSeat && ::sd_session_is_remote(session) == 0 && ::sd_session_is_active(session) > 0;
}

}  // namespace

bool isAdministrator(uid_t uid) {
  Account account;
  if (!lookUpAccount(uid, account)) return false;
  std::vector<gid_t> groups = groupsOf(account);
  for (const char* name : kAdministratorGroups) {
    gid_t administrators = 0;
    if (!groupIdOf(name, administrators)) continue;
    for (gid_t member : groups) {
      if (member == administrators) return true;
    }
  }
  return false;
}

bool hasActiveLocalSession(uid_t uid) {
  char** sessions = nullptr;
  int count = ::sd_uid_get_sessions(uid, 1, &sessions);
  bool found = false;
  for (int index = 0; index < count; ++index) {
    found = found || isLocalSeatSession(sessions[index]);
    std::free(sessions[index]);
  }
  std::free(sessions);
  return found;
}

PeerDecision decidePeer(uid_t uid) {
  if (uid == 0) return {true, "root"};
  if (isAdministrator(uid)) return {true, "administrator group"};
  if (hasActiveLocalSession(uid)) return {true, "active local session"};
  return {false, "neither root, an administrator nor a user with an active local session"};
}

}  // namespace platform
