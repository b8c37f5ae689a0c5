#pragma once
// Finds the proxy core program shipped beside the client:
// <client dir>/extra/mihomo/Linux/mihomo and a few development layouts.

#include <string>

namespace client {

// Full path of the core program, or empty text (with log lines saying where
// it was looked for) when none is found.
std::string getMihomoPath();

// Same search from an explicit client directory and working directory.
std::string findMihomoFrom(const std::string& clientDir, const std::string& workingDir);

// folder/Linux/mihomo when something exists there, else empty text.
std::string platformFindMihomoBinary(const std::string& folder);

}  // namespace client
