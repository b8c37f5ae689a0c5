#pragma once
// The user's system proxy pointed at the core's local listeners, and switched
// off again.

#include <functional>

#include "base/error.h"
#include "platform/system_proxy.h"

namespace proxy {

// Where the settings live; tests hand in stores of their own.
using StoreOpener = std::function<base::Result<platform::ProxySettingsStores>()>;

// Points SOCKS at 127.0.0.1:socksPort and HTTP and HTTPS at
// 127.0.0.1:httpPort, then switches the manual proxy on. The bypass list is
// left as the user set it.
base::Result<void> SetSystemProxy(int socksPort, int httpPort,
                                  const StoreOpener& open = platform::openProxySettingsStores);

// Switches proxying off; the servers written earlier stay in place.
base::Result<void> ClearSystemProxy(const StoreOpener& open = platform::openProxySettingsStores);

// Whether a store has the manual proxy on with a server at 127.0.0.1 on one
// of these ports: what a client killed while connected leaves behind.
base::Result<bool> IsSystemProxyPointingAt(int socksPort, int httpPort,
                                           const StoreOpener& open = platform::openProxySettingsStores);

}  // namespace proxy
