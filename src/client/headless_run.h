#pragma once
// Running the client without a window: the page and its bridge are served
// on loopback until the process is told to stop.

#include "client/app.h"
#include "client/command_line.h"

namespace client {

// Serves until SIGINT or SIGTERM arrives; returns the program's exit code.
int runHeadless(App& app, const CommandLine& options);

// A short pause before the server stops after the page's Quit, so that the
// call's answer reaches the page.
void letQuitAnswerGo();

}  // namespace client
