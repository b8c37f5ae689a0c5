#pragma once
// Starts the proxy core as a child of the service: in its own process group,
// outputs to a file, standard input from memory, and killed by the kernel
// when the thread that launched it ends (so also with the service).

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
// Call it from a thread that lives as long as the core.
base::Result<pid_t> launchCore(const CoreLaunch& launch);

// Blocks until the process has ended, leaving it unreaped so that its id
// cannot be reused before reapCore.
void waitForCoreEnd(pid_t pid);
void reapCore(pid_t pid);

// SIGKILL to the core and everything in its process group.
void killCore(pid_t pid);

}  // namespace platform
