#include "base/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace base {
namespace {

std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink& currentSink() {
  static LogSink sink;
  return sink;
}

}  // namespace

void log(std::string_view line) {
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::lock_guard lock(logMutex());
  if (auto& sink = currentSink()) {
    sink(line);
    return;
  }
  std::string out(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void setLogSink(LogSink sink) {
  std::lock_guard lock(logMutex());
  currentSink() = std::move(sink);
}

}  // namespace base
