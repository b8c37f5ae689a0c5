#pragma once
// The user's system proxy pointed at the core's local listeners, and switched
// off again.

#include "base/error.h"

namespace proxy {

// Points SOCKS at 127.0.0.1:socksPort and HTTP and HTTPS at
// 127.0.0.1:httpPort, then switches the manual proxy on. The bypass list is
// left as the user set it.
base::Result<void> SetSystemProxy(int socksPort, int httpPort);

// Switches proxying off; the servers written earlier stay in place.
base::Result<void> ClearSystemProxy();

// Whether a store has the manual proxy on with a server at 127.0.0.1 on one
// of these ports: what a client killed while connected leaves behind.
base::Result<bool> IsSystemProxyPointingAt(int socksPort, int httpPort);

}  // namespace proxy
