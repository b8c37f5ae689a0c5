#pragma once
// Percent-encoding of the pieces of a controller URL.

#include <string>
#include <string_view>

namespace mihomo {

// One URL path segment: letters, digits, - _ . ~ and $ & + : = @ stay; every
// other byte (/ ; , ? space, each byte of UTF-8) becomes %XX in upper case.
std::string escapePathSegment(std::string_view text);

// One query component: letters, digits, - _ . ~ stay, a space becomes "+",
// every other byte %XX.
std::string escapeQueryComponent(std::string_view text);

}  // namespace mihomo
