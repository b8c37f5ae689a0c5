#include "client/lookup_folders.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/paths.h"

#ifndef KORVATH_INSTALL_LIBDIR
#define KORVATH_INSTALL_LIBDIR "/usr/lib/korvath-client"
#endif

namespace client {

bool developmentRun() {
  const char* mode = std::getenv("KORVATH_RUN_MODE");
  return mode && std::string_view(mode) == "dev";
}

LookupFolders lookupFolders() {
  namespace fs = std::filesystem;
  LookupFolders folders{.installDir = KORVATH_INSTALL_LIBDIR};
  if (std::string executable = platform::executablePath(); !executable.empty()) {
    folders.clientDir = fs::path(executable).parent_path().string();
  }
  if (developmentRun()) {
    std::error_code error;
    folders.workingDir = fs::current_path(error).string();
  }
  return folders;
}

}  // namespace client
