#include "service/core_command_line.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace service {

bool isMihomoCore(const std::string& program) {
  std::string name = std::filesystem::path(program).filename().string();
  if (std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.find("mihomo") != std::string::npos;
}

std::vector<std::string> dataStartArguments(const std::string& program, const std::string& homeDirectory) {
  if (isMihomoCore(program)) return {"-f", "-", "-d", homeDirectory};
  return {"run", "-c", "-"};
}

std::string bracketedArguments(const std::string& program, const std::vector<std::string>& arguments) {
  std::string text = "[" + program;
  for (const std::string& argument : arguments) text += " " + argument;
  return text + "]";
}

}  // namespace service
