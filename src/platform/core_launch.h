#pragma once
// Starts the proxy core as a child of the service: in its own process group,
// killed with the service, outputs to a file, standard input from memory.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace platform {

struct CoreLaunch {
  std::vector<std::string> arguments;  // arguments[0] is the program's path
  std::string workingDirectory;
  int outputFile = -1;                    // standard output and error
  std::optional<std::string> standardInput;  // bytes the core reads; /dev/null when absent
};

// The process-start error reads like "fork/exec PATH: permission denied".
base::Result<pid_t> launchCore(const CoreLaunch& launch);

// Blocks until the process has ended, leaving it unreaped so that its id
// cannot be reused before reapCore.
void waitForCoreEnd(pid_t pid);
void reapCore(pid_t pid);

// SIGKILL to the core and everything in its process group.
void killCore(pid_t pid);

}  // namespace platform
