#pragma once
// GNOME's proxy settings (GSettings schema org.gnome.system.proxy), read by
// GTK, GNOME and Chromium-based applications and by libproxy.

#include <memory>

#include "platform/system_proxy.h"

namespace platform {

// Fails with a clear error, instead of letting GSettings abort the process,
// when the schema is not installed; and when GSettings would only keep the
// values in memory (no dconf), where a write would report success and change
// nothing that other applications see.
base::Result<std::unique_ptr<ProxySettingsStore>> openGSettingsProxyStore();

}  // namespace platform
