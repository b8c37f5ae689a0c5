#pragma once
// Runs small desktop tools (kwriteconfig, dbus-send) with an argument vector,
// never through a shell.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace platform {

// Full path of the first executable `name` in the directories of PATH, or
// empty when there is none.
std::string findProgramOnPath(std::string_view name);

// Runs arguments[0] (a path) with the given arguments and this process's
// environment, standard streams on /dev/null. Succeeds when it exits with
// status 0; one still running after `timeLimit` is killed and reported.
base::Result<void> runProgram(const std::vector<std::string>& arguments,
                              std::chrono::milliseconds timeLimit);

}  // namespace platform
