#pragma once
// Numbers as YAML text, shared by the tree and the YAML writer.

#include <cstdint>
#include <string>

namespace base {

void appendInt(std::string& out, std::int64_t number);

// Shortest text that reads back to the same double. It always carries a
// '.' (443.0, 1.0e+21) so that YAML 1.1 and 1.2 readers alike take it as a
// float, not an int or a string; NaN and infinities are .nan, .inf, -.inf.
void appendFloat(std::string& out, double number);

}  // namespace base
