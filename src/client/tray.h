#pragma once
// The tray task: once the start-up sequence says so, a tray icon whose
// title tells the connection, with the menu Show Window and Quit, for as
// long as the program runs.

#include <stop_token>
#include <string_view>

#include "client/app.h"
#include "platform/desktop.h"

namespace client {

// The icon compiled into the program (PNG; AppIndicator takes no ICO).
std::string_view trayIconPng();

// The entries of the tray menu, wired to `app`: Show Window shows and
// restores the window, Quit quits like the page's Quit.
platform::TrayOptions trayOptions(App& app, std::string_view iconPng);

// Runs in its own thread: waits for the ready signal, then builds the tray
// on `desktop`, hands it to `app` and keeps its status up to date until
// `stop` is requested. Returns at once when the tray cannot be built, or
// when `stop` is requested before the signal.
void startSystemTray(App& app, platform::Desktop& desktop, std::stop_token stop = {});

}  // namespace client
