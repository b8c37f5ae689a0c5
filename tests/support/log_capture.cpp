#include "support/log_capture.h"

#include "base/log.h"

namespace testing_support {

LogCapture::LogCapture() {
  base::setLogSink([this](std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  });
}

LogCapture::~LogCapture() { base::setLogSink({}); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string LogCapture::text() const {
  std::string joined;
  for (const auto& line : lines()) joined += line + "\n";
  return joined;
}

bool LogCapture::contains(const std::string& fragment) const {
  return text().find(fragment) != std::string::npos;
}

}  // namespace testing_support
