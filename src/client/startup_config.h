#pragma once
// The start-up configuration: where the remote API list is published and
// which core rule sets (geo databases) to keep downloaded.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "client/lookup_folders.h"

namespace client {

struct MihomoRuleSetInfo {
  std::string name;
  std::string url;
  std::string file;
};

struct AppConfig {
  std::vector<std::string> OSSConfigURLs;
  std::vector<MihomoRuleSetInfo> MihomoRuleSets;
};

// The two files the program carries, and the folders searched for copies on
// disk.
struct StartupSources {
  std::string_view embeddedApiConfig;
  std::string_view embeddedAppConfig;
  LookupFolders folders;
};

// Where a disk copy of NAME may be, in order: in the development run
// <working>/frontend/public/NAME, then ../ and ../../ of it; then NAME beside
// the program and in the install folder.
std::vector<std::string> startupFileCandidates(const LookupFolders& folders, const char* name);

// Never fails: a disk "api.config.json" overrides the compiled-in one, while a
// disk "app.config.yaml" only stands in when the compiled-in copy lists no
// rule sets.
AppConfig loadAppConfig(const std::string& configDir);
AppConfig loadAppConfigFrom(const StartupSources& sources);

// The disk "api.config.json" that overrides the compiled-in one, when there
// is one: the page must read the same file the client does.
std::optional<std::string> apiConfigTextOnDisk(const LookupFolders& folders);
std::optional<std::string> apiConfigTextOnDisk();

// Keeps the listed files fresh (24 h) in `rulesDir`; fails only when the
// directory cannot be created. A stop request ends a download under way
// within about a second and starts no other.
base::Result<void> downloadMihomoRuleSets(const std::string& rulesDir,
                                          const std::vector<MihomoRuleSetInfo>& ruleSets,
                                          std::stop_token stop = {});

}  // namespace client
