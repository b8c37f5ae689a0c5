#pragma once
// Where the program and the user live on this system.

#include <string>

namespace platform {

// Absolute path of the running program, or empty when it cannot be found.
std::string executablePath();

// The user's home directory, or empty when it cannot be found.
std::string homeDirectory();

// Operating system and processor names of this build, in Go's words
// ("linux", "amd64").
const char* operatingSystemName();
const char* architectureName();

}  // namespace platform
