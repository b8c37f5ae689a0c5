#pragma once
// Who may reach the core's listeners. Subscriptions often open them to the
// whole local network (allow-lan true, bind-address "*"), which turns every
// connected client into an open proxy on a shared network; the run
// configuration opens them only when the user asked for it.

#include "base/value.h"

namespace mihomo {

inline constexpr std::string_view kLoopbackAddress = "127.0.0.1";

// Without `allowLan`: "allow-lan" false, "bind-address" and every extra
// listener's "listen" on the loopback address, and the DNS server's
// "listen" host on it too. With `allowLan`: "allow-lan" true and
// "bind-address" "*". Either way the controller ("external-controller",
// "external-controller-tls") keeps its port on the loopback address.
void applyLanAccess(base::Map& config, bool allowLan);

}  // namespace mihomo
