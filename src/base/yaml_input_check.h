#pragma once
// The character check that runs before a YAML document is parsed: libfyaml
// drops malformed UTF-8 and control characters from scalars without a word,
// so they are rejected here with their position instead.

#include <string_view>

#include "base/error.h"

namespace base {

// Fails with "yaml: line L, column C: ..." at the first byte that is not
// UTF-8 or is a character YAML does not allow in a stream.
Result<void> checkYamlCharacters(std::string_view text);

}  // namespace base
