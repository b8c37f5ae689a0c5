#pragma once
// Running the client as a desktop program: the page in a native window,
// the tray icon, and the bridge between the page and App.

#include "client/app.h"
#include "client/command_line.h"
#include "platform/desktop.h"

namespace client {

// The window's options for this identity: title, sizes, background colour.
platform::WindowOptions windowOptions(const config::AppConfig& identity);

// Serves the page, opens the window on `desktop` and runs until Quit (page,
// tray, SIGINT or SIGTERM); returns the program's exit code.
int runWindowed(App& app, platform::Desktop& desktop, const CommandLine& options);

}  // namespace client
