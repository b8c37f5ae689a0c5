#pragma once
// Tagged log lines ("[Config] 🔒 ...") on standard output, one line per event.
// Never pass a password, token, bearer value or passphrase into a line.

#include <fmt/format.h>

#include <functional>
#include <string_view>

namespace base {

// Writes one line; a trailing newline in `line` is not doubled.
void log(std::string_view line);

template <class... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  log(fmt::format(format, std::forward<Args>(args)...));
}

// Redirects every line to `sink` (tests); an empty function restores stdout.
using LogSink = std::function<void(std::string_view)>;
void setLogSink(LogSink sink);

}  // namespace base
