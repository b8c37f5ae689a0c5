#include "service/options.h"

#include <fmt/format.h>

namespace service {
namespace {

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

base::Result<Options> parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  std::string name = kDefaultServiceName;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    std::string word = arguments[index];
    if (word == "--" ) break;
    if (word.size() < 2 || word[0] != '-') break;  // Go's flag package stops at the first non-flag
    word.erase(0, word[1] == '-' ? 2 : 1);
    std::string value;
    bool hasValue = false;
    if (std::size_t equals = word.find('='); equals != std::string::npos) {
      value = word.substr(equals + 1);
      word.resize(equals);
      hasValue = true;
    }
    if (word != "name" && word != "action" && word != "core" && word != "program") {
      return base::fail("flag provided but not defined: -" + word);
    }
    if (!hasValue) {
      if (index + 1 >= arguments.size()) return base::fail("flag needs an argument: -" + word);
      value = arguments[++index];
    }
    (word == "name"     ? name
     : word == "action" ? options.action
     : word == "core"   ? options.core
                        : options.program) = value;
  }
  options.name = trimmed(name);
  if (options.name.empty()) options.name = kDefaultServiceName;
  return options;
}

std::string optionSummary() {
  return fmt::format(
      "  -action string\n    \tAction: install, uninstall, print-unit, run (internal use)\n"
      "  -core string\n    \tThe core program the service runs (default: mihomo beside plover-service)\n"
      "  -name string\n    \tService name (default \"{}\")\n"
      "  -program string\n    \tThe program the printed unit starts (default: this program)\n",
      kDefaultServiceName);
}

std::string usageText(const std::string& program) {
  return fmt::format(
      "Usage: {} -name <ServiceName> -action <install|uninstall|print-unit|run>\n"
      "  -name: Service name (default: PloverService)\n"
      "  -action:\n"
      "    install:   Install the service\n"
      "    uninstall: Uninstall the service\n"
      "    print-unit: Print the service's systemd unit (for packages)\n"
      "    run:       Run in console mode (debug)\n"
      "  -core: The core program the service runs, kept by install (default: mihomo beside plover-service)\n"
      "  -program: The program the printed unit starts (default: this program)\n",
      program);
}

}  // namespace service
