#pragma once
// The two ways the service runs: under systemd, and in a console.

#include <string>

namespace service {

// Started by systemd as a service (systemd gives its services an invocation id).
bool runsUnderSystemd();

// Both serve until SIGTERM or SIGINT, then end every connection, kill the
// core and end the process with status 0. `core` is the one core program
// the service runs (pinnedCorePath). `serviceName` must live as long as the
// process.
[[noreturn]] void runService(const std::string& serviceName, const std::string& core);
[[noreturn]] void runConsole(const std::string& serviceName, const std::string& core);

}  // namespace service
