#pragma once
// The command line a core is started with: mihomo cores and sing-box-style
// cores take their configuration differently.

#include <string>
#include <vector>

namespace service {

// The file name without directory and extension, lower-cased, contains "mihomo".
bool isMihomoCore(const std::string& program);

// Arguments after the program for a start with the configuration on
// standard input; `homeDirectory` is the mihomo core's home (-d).
std::vector<std::string> dataStartArguments(const std::string& program, const std::string& homeDirectory);

// "[a b c]": the argument list as the log file's first line shows it.
std::string bracketedArguments(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace service
