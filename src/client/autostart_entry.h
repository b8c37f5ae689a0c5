#pragma once
// The user's XDG autostart entry that starts the client at login: where it
// lives, its text, and switching it on and off. The entry on disk is the
// setting itself, so what the user changes by hand (removing the file, or a
// desktop's startup-programs tool marking it hidden) is what the client shows.

#include <string>
#include <string_view>

#include "base/error.h"

namespace client {

// The client's option for a start at login (command_line.h).
inline constexpr std::string_view kAutostartOption = "--autostart";

// XDG_CONFIG_HOME/autostart when that variable holds an absolute path (the
// basedir rules ignore a relative one), else HOME/.config/autostart; empty
// when neither is known.
std::string autostartDirectory(const char* xdgConfigHome, const std::string& home);

// The entry of the application `appId` in this user's autostart folder
// (from the environment), or empty when there is no home to put it in.
std::string autostartEntryPath(const std::string& appId);

// One word of an Exec line: as it is when it holds no reserved character,
// else in double quotes with ", `, $ and \ escaped, and the whole escaped
// once more as a string value (a literal \ becomes \\\\). Control characters
// have no form in an Exec line, and a % none that GLib reads: errors.
base::Result<std::string> execArgument(std::string_view word);

// The entry that runs `program` with the autostart option, named `name`,
// with the theme icon `icon` (none when empty).
base::Result<std::string> autostartEntryText(const std::string& name, const std::string& program,
                                             const std::string& icon = "");

// What the entry should run: `programName` alone when the PATH search finds
// this very program (`ownPath`) under that name, so that the entry follows
// the installed client; else the absolute `ownPath`.
std::string programForEntry(const std::string& ownPath, const std::string& programName, const char* pathVariable);

// On: the entry exists and no Hidden=true or X-GNOME-Autostart-enabled=false
// switches it off.
bool autostartEntryIsOn(const std::string& path);

// Writes `text` atomically, creating the folder when missing.
base::Result<void> writeAutostartEntry(const std::string& path, std::string_view text);
// Removes the entry; a missing entry is already off.
base::Result<void> removeAutostartEntry(const std::string& path);

}  // namespace client
