#pragma once
// The command line of plover-service: -name, -action, -core and -program, Go flag
// syntax (-name X, -name=X, --name X).

#include <string>
#include <vector>

#include "base/error.h"

namespace service {

inline constexpr const char* kDefaultServiceName = "PloverService";

struct Options {
  std::string name = kDefaultServiceName;  // trimmed; the default when blank
  std::string action;
  // The one core program the service runs (absolute); empty: the mihomo
  // program beside plover-service.
  std::string core;
  // The program a printed unit starts (print-unit, for packages that lay
  // the service out elsewhere than where it runs now); empty: this program.
  std::string program;
};

// An unknown or malformed option is an error whose text names it.
base::Result<Options> parseOptions(const std::vector<std::string>& arguments);

// The option summary printed with a command-line error.
std::string optionSummary();

// The usage text for `program` (the program's first command-line word).
std::string usageText(const std::string& program);

}  // namespace service
