#pragma once
// The client's command line:
//   korvath-client [--headless] [--autostart] [--listen HOST:PORT] [--url-file PATH] [--help] [--version]

#include <string>

#include "base/error.h"
#include "client/bridge/listen_address.h"

namespace client {

struct CommandLine {
  bool help = false;
  bool version = false;
  bool headless = false;              // no window and no tray: only the page and the bridge are served
  bool autostart = false;             // started at login: the tray only, the window opens from it
  bridge::ListenAddress listen;       // 127.0.0.1 with a port chosen by the system (port 0)
  std::string urlFile;                // where to write the page's URL (with its token) once listening
};

// Accepts "--flag VALUE" and "--flag=VALUE"; errors name the offending word.
base::Result<CommandLine> parseCommandLine(int argc, const char* const* argv);

std::string usageText();

}  // namespace client
