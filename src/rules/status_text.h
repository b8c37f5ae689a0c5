#pragma once
// An HTTP status as Go's Response.Status shows it: "200 OK", "404 Not Found".

#include <string>

namespace rules {

// The code and its standard reason phrase; the bare code for unknown codes.
std::string statusLine(int code);

}  // namespace rules
