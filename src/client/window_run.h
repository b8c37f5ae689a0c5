#pragma once
// Running the client as a desktop program: the page in a native window,
// the tray icon, and the bridge between the page and App.

#include "client/app.h"
#include "client/command_line.h"
#include "platform/desktop.h"

namespace client {

// The window's options for this identity: title, sizes, background colour.
platform::WindowOptions windowOptions(const config::AppConfig& identity);

// Serves the page, opens the window and runs until Quit (page, tray, SIGINT
// or SIGTERM); without a display it serves on headless. Returns the
// program's exit code.
int runWindowed(App& app, const CommandLine& options);

}  // namespace client
