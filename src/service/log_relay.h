#pragma once
// Relays the core log file to one follower as JSON lines
// {"message","status","type":"log"}, from the moment it connected.

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

namespace service {

// "error" for a text with "FATAL", "warning" for one with "WARN", else "info" (case-sensitive).
std::string_view logLevelOf(std::string_view text);

// One message line for the follower: the text trimmed, its level, and "\n".
std::string logMessage(std::string_view text);

struct RelayTiming {
  std::chrono::milliseconds poll{100};
  int openAttempts = 50;
};

// Follows `logPath` and writes to `connection` until the follower leaves,
// the core has ended (its log file removed and read to the end) or `stop`
// is requested. Returns without a message when the file does not appear
// within the open attempts.
void relayLog(int connection, const std::string& logPath, const RelayTiming& timing = {},
              std::stop_token stop = {});

}  // namespace service
