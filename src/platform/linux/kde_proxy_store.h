#pragma once
// KDE Plasma's own proxy settings, read by KIO and Qt applications: the
// [Proxy Settings] group of kioslaverc in the user's configuration folder.

#include <memory>
#include <string>

#include "platform/system_proxy.h"

namespace platform {

// XDG_CURRENT_DESKTOP names KDE, or KDE_FULL_SESSION is "true".
bool isKdeSession();

// $XDG_CONFIG_HOME/kioslaverc, with ~/.config when the variable is unset,
// empty or relative (as the XDG base directory rules say).
std::string kioslavercPath();

// Writes through kwriteconfig6 or kwriteconfig5 when one is on PATH (KDE's
// own writer, which honours its locking), else edits the file directly.
std::unique_ptr<ProxySettingsStore> openKdeProxyStore();

}  // namespace platform
