#pragma once
// Finds the proxy core program shipped beside the client:
// <client dir>/extra/mihomo/Linux/mihomo, the install prefix's copy, and in
// the development run the source checkout's layouts.

#include <string>
#include <vector>

#include "client/lookup_folders.h"

namespace client {

// Full path of the core program, or empty text (with log lines saying where
// it was looked for) when none is found.
std::string getMihomoPath();

// Same search in explicit folders, and the core folders it tries, in order.
std::string findMihomoFrom(const LookupFolders& folders);
std::vector<std::string> coreFolderCandidates(const LookupFolders& folders);

// folder/Linux/mihomo when something exists there, else empty text.
std::string platformFindMihomoBinary(const std::string& folder);

}  // namespace client
