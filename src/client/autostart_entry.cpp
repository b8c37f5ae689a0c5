#include "client/autostart_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/files.h"
#include "platform/paths.h"

namespace client {
namespace {

// The characters that make an Exec word need quotes (freedesktop.org's
// desktop entry format, "The Exec key").
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";
// Inside the quotes these take a backslash.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// A string value's own escapes: a backslash is written \\.
std::string escapeBackslashes(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// A localestring value on one line: control characters become spaces and a
// leading space is kept with \s.
std::string stringValue(std::string_view text) {
  std::string value = escapeBackslashes(text);
  for (char& c : value) {
    if (isControl(c)) c = ' ';
  }
  if (value.starts_with(' ')) value.replace(0, 1, "\\s");
  return value;
}

bool isSwitchedOff(const std::string& text) {
  std::istringstream lines(text);
  bool inMainGroup = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with('[')) inMainGroup = line == "[Desktop Entry]";
    if (inMainGroup && (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")) return true;
  }
  return false;
}

}  // namespace

std::string autostartDirectory(const char* xdgConfigHome, const std::string& home) {
  if (xdgConfigHome && xdgConfigHome[0] == '/') return std::string(xdgConfigHome) + "/autostart";
  if (home.empty()) return {};
  return home + "/.config/autostart";
}

std::string autostartEntryPath(const std::string& appId) {
  const std::string directory = autostartDirectory(std::getenv("XDG_CONFIG_HOME"), platform::homeDirectory());
  if (directory.empty()) return {};
  return directory + "/" + appId + ".desktop";
}

base::Result<std::string> execArgument(std::string_view word) {
  if (word.empty()) return std::string("\"\"");
  for (char c : word) {
    if (isControl(c)) return base::fail("the program's path holds a control character, which an Exec line cannot carry");
    // Written %%, but GLib looks for the program before it reads %% as %,
    // so GNOME would drop the entry without a word.
    if (c == '%') return base::fail("the program's path holds a %, which desktops cannot start from an autostart entry");
  }
  const bool needsQuotes = word.find_first_of(kReservedInExec) != std::string_view::npos;
  std::string quoted;
  if (needsQuotes) quoted += '"';
  for (char c : word) {
    if (needsQuotes && kEscapedInQuotes.find(c) != std::string_view::npos) quoted += '\\';
    quoted += c;
  }
  if (needsQuotes) quoted += '"';
  return escapeBackslashes(quoted);
}

base::Result<std::string> autostartEntryText(const std::string& name, const std::string& program,
                                             const std::string& icon) {
  auto command = execArgument(program);
  if (!command) return std::unexpected(command.error());
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + stringValue(name) + "\n" +
         "Comment=" + stringValue("Starts " + name + " in the tray at login") + "\n" +
         "Exec=" + *command + " " + std::string(kAutostartOption) + "\n" +
         (icon.empty() ? "" : "Icon=" + stringValue(icon) + "\n") +
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string programForEntry(const std::string& ownPath, const std::string& programName, const char* pathVariable) {
  std::error_code error;
  std::istringstream folders(pathVariable ? pathVariable : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.starts_with('/')) continue;  // a relative PATH entry depends on the session's folder
    const std::filesystem::path candidate = std::filesystem::path(folder) / programName;
    if (!std::filesystem::exists(candidate, error)) continue;
    // The first match is what the session would run.
    return std::filesystem::equivalent(candidate, ownPath, error) ? programName : ownPath;
  }
  return ownPath;
}

bool autostartEntryIsOn(const std::string& path) {
  auto text = base::readFile(path);
  return text && !isSwitchedOff(*text);
}

base::Result<void> writeAutostartEntry(const std::string& path, std::string_view text) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (auto made = base::makeDirectories(folder, 0700); !made) return made;
  return base::writeFileAtomic(path, text, base::kPlainFileMode);
}

base::Result<void> removeAutostartEntry(const std::string& path) {
  if (std::remove(path.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(base::systemError("remove", path, errno));
}

}  // namespace client
