#pragma once
// The service's own messages: standard error with the local date and time
// in front ("2006/01/02 15:04:05 "), and syslog under the service name while
// it runs under systemd.

#include <string_view>

namespace service {

void printStamped(std::string_view text);

// Prints the message and ends the program with status 1.
[[noreturn]] void fatal(std::string_view text);

// syslog with the service name as ident; until then events go nowhere.
void openEventLog(const char* serviceName);
void closeEventLog();
bool eventLogOpen();
void reportInfo(std::string_view text);
void reportError(std::string_view text);

// A security event (a refused peer or program): always on standard error,
// and in syslog when it is open.
void reportRefusal(std::string_view text);

}  // namespace service
