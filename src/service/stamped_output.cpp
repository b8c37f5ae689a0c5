#include "service/stamped_output.h"

#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fmt/format.h>

namespace service {
namespace {

std::atomic<bool> eventLogIsOpen{false};

std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y/%m/%d %H:%M:%S ", &local);
  return text;
}

void report(int priority, std::string_view text) {
  if (eventLogIsOpen) ::syslog(priority, "%.*s", static_cast<int>(text.size()), text.data());
}

}  // namespace

void printStamped(std::string_view text) {
  std::string line = stamp() + std::string(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void fatal(std::string_view text) {
  printStamped(text);
  std::exit(1);
}

void openEventLog(const char* serviceName) {
  ::openlog(serviceName, LOG_PID, LOG_DAEMON);
  eventLogIsOpen = true;
}

void closeEventLog() {
  if (eventLogIsOpen.exchange(false)) ::closelog();
}

bool eventLogOpen() { return eventLogIsOpen; }

void reportInfo(std::string_view text) { report(LOG_INFO, text); }
void reportError(std::string_view text) { report(LOG_ERR, text); }

void reportRefusal(std::string_view text) {
  printStamped(text);
  report(LOG_WARNING, text);
}

}  // namespace service
