#include "client/command_line.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>

namespace client {
namespace {

// The value of "--name VALUE" or "--name=VALUE" at argv[index], advancing
// index past a separate value; none when argv[index] is another option.
std::optional<base::Result<std::string>> optionValue(std::string_view name, int argc, const char* const* argv,
                                                     int& index) {
  const std::string_view word = argv[index];
  if (word == name) {
    if (index + 1 >= argc) return base::fail(fmt::format("{} needs a value", name));
    return std::string(argv[++index]);
  }
  if (word.starts_with(name) && word.size() > name.size() && word[name.size()] == '=') {
    return std::string(word.substr(name.size() + 1));
  }
  return std::nullopt;
}

}  // namespace

base::Result<CommandLine> parseCommandLine(int argc, const char* const* argv) {
  CommandLine options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--help" || word == "-h") {
      options.help = true;
    } else if (word == "--version") {
      options.version = true;
    } else if (word == "--headless") {
      options.headless = true;
    } else if (word == "--autostart") {
      options.autostart = true;
    } else if (auto listen = optionValue("--listen", argc, argv, i)) {
      if (!*listen) return std::unexpected(listen->error());
      auto address = bridge::parseListenAddress(**listen);
      if (!address) return base::fail("--listen: ", address.error());
      options.listen = *address;
    } else if (auto urlFile = optionValue("--url-file", argc, argv, i)) {
      if (!*urlFile) return std::unexpected(urlFile->error());
      if (urlFile->value().empty()) return base::fail("--url-file needs a path");
      options.urlFile = **urlFile;
    } else {
      return base::fail(fmt::format("unknown option {}", word));
    }
  }
  return options;
}

std::string usageText() {
  return "Usage: korvath-client [options]\n"
         "\n"
         "Korvath VPN desktop client. Opens its window and a tray icon (closing the\n"
         "window keeps it running in the tray; Quit in the tray menu ends it). A second\n"
         "start brings the running client's window forward instead.\n"
         "\n"
         "Options:\n"
         "  --headless            no window and no tray: serve the web interface and its\n"
         "                        bridge on loopback until interrupted (SIGINT/SIGTERM)\n"
         "  --autostart           start in the tray without showing the window (the\n"
         "                        login start); connect with the last node and mode\n"
         "                        when the saved sign-in says to sign in automatically\n"
         "  --listen HOST:PORT    serve on this loopback address (default 127.0.0.1 with\n"
         "                        a port chosen by the system; the window takes its last\n"
         "                        start's port again while it is free, so that the page\n"
         "                        keeps its settings)\n"
         "  --url-file PATH       once serving, write the page's address with its access\n"
         "                        token to PATH (readable by you only)\n"
         "  --version             print the version and exit\n"
         "  -h, --help            print this text and exit\n";
}

}  // namespace client
