#pragma once
// The tray icon through AppIndicator (StatusNotifierItem): icon, title and a
// menu whose entries call back on the GTK thread.

#include <memory>

#include "base/error.h"
#include "platform/desktop.h"

namespace platform::desktop {

// Must run on the GTK thread.
base::Result<std::shared_ptr<TrayIcon>> buildTray(TrayOptions options);

}  // namespace platform::desktop
