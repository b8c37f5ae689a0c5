#pragma once
// The client's identity: name, identifier, product name, version, author and
// company, settled from build-time values, the shell's project file
// "tessel.json" and environment variables.

#include <optional>
#include <string>
#include <vector>

namespace config {

struct AppConfig {
  std::string AppName;
  std::string AppID;
  std::string ProductName;
  std::string Version;
  std::string AuthorName;
  std::string AuthorEmail;
  std::string CompanyName;

  bool operator==(const AppConfig&) const = default;
};

// The template's own defaults, compiled in.
AppConfig templateDefaults();
// The values this build was configured with (KORVATH_* cache variables).
AppConfig buildTimeValues();

// A fresh copy of the template defaults with the environment overrides
// (APP_NAME, APP_ID, ...) applied; nothing is cached.
AppConfig GetConfig();

// The keys of "tessel.json" that identity falls back on.
struct ProjectFile {
  std::string name;
  std::string authorName;
  std::string authorEmail;
  std::string productName;
  std::string productVersion;
};

// The first candidate that reads and parses as JSON; missing, unreadable or
// invalid candidates are skipped silently.
std::optional<ProjectFile> readProjectFile(const std::vector<std::string>& candidates);

// "tessel.json", "../tessel.json", "../../tessel.json", then beside the
// program and in the program directory's parent when its path is known.
std::vector<std::string> projectFileCandidates(const std::string& executablePath);

// Applies build-time values over `identity`, falling back on the project
// file field by field, and logs where the version came from.
AppConfig settleIdentity(AppConfig identity, const AppConfig& buildTime,
                         const std::optional<ProjectFile>& projectFile);

// ".korvath-vpn" for "Korvath VPN": lower case, blanks to "-", only a-z 0-9 - _.
std::string getConfigDirName(const std::string& appName);

}  // namespace config
