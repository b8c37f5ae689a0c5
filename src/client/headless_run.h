#pragma once
// Running the client without a window: the page and its bridge are served
// on loopback until the process is told to stop.

#include "client/app.h"
#include "client/bridge/server.h"
#include "client/command_line.h"

namespace client {

// Serves until SIGINT or SIGTERM arrives; returns the program's exit code.
int runHeadless(App& app, const CommandLine& options);

// Before the server stops after the page's Quit: lets the answers still on
// their way (Quit's own among them) reach the page, for at most a second.
void letQuitAnswerGo(const bridge::Server& server);

}  // namespace client
