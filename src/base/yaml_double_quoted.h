#pragma once
// The value of a double-quoted YAML scalar from its text between the quotes,
// which the parser has already checked: escapes decoded, lines folded as
// YAML (and go-yaml, PyYAML) fold them. libfyaml 0.7 assembles some of these
// wrongly ("\\" right before an escaped line break gains a space and loses
// the scalar's last character), so the tree builder decodes them here.

#include <string>
#include <string_view>

namespace base {

std::string decodeDoubleQuoted(std::string_view content);

// The same for a single-quoted scalar: two quotes are one, lines fold alike.
// libfyaml 0.7 loses characters around runs of doubled quotes ('a''''b'
// reads as a'''), so these are decoded here too.
std::string decodeSingleQuoted(std::string_view content);

}  // namespace base
