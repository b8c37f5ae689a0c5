#pragma once
// Installation as a systemd service: a unit file that starts the program
// with -name, enabled for system start.

#include <string>

#include "base/error.h"

namespace service {

// Letters, digits, '_', '-' and '.', not starting with '.': the name becomes
// a unit name and a file name under the runtime directory.
bool isValidServiceName(const std::string& name);

// $PLOVER_SYSTEMD_UNIT_DIR when set, else /etc/systemd/system.
std::string unitDirectory();
std::string unitPath(const std::string& serviceName);

// The unit that runs `program` -name `serviceName` as root, with -core
// `core` when one is given (so every start runs the same core), and the
// state directory /var/lib/<serviceName> (0700) as the core's home.
std::string unitText(const std::string& program, const std::string& serviceName, const std::string& core = {});

// The install and uninstall actions: messages on standard error with date
// and time; fatal errors end the program with status 1. `core` is the
// -core option (absolute, or empty for the core beside the program).
void installService(const std::string& serviceName, const std::string& core);
void uninstallService(const std::string& serviceName);

// The print-unit action: the unit install would write, on standard output,
// starting `program` (absolute; this program when empty), so that a
// package ships the very text the service writes itself.
void printUnit(const std::string& serviceName, const std::string& core, const std::string& program);

}  // namespace service
