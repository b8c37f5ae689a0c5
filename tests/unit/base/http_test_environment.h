#pragma once
// Proxy variables cleared for one test, so the machine's own settings cannot
// change where a request goes; tests that need a proxy set their own.
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace http_testing {

class ProxyVariablesCleared {
 public:
  ProxyVariablesCleared() {
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
                             "ALL_PROXY", "all_proxy"}) {
      cleared_.push_back(std::make_unique<testing_support::ScopedEnv>(name, nullptr));
    }
  }

 private:
  std::vector<std::unique_ptr<testing_support::ScopedEnv>> cleared_;
};

// A test-case label that is safe in test names: letters, digits and '_'.
inline std::string caseLabel(std::string text) {
  for (char& c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return text.empty() ? "empty" : text;
}

}  // namespace http_testing
