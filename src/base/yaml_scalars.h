#pragma once
// How the YAML reader turns scalars into values. The rules follow
// gopkg.in/yaml.v3 decoding into interface{}, which is what the proxy core
// itself does with the same documents.

#include <string_view>

#include "base/error.h"
#include "base/value.h"

namespace base {

// A plain (unquoted, untagged) scalar: null, bool, int, float or string.
// Integers that only fit an unsigned 64-bit number become floats.
Value resolvePlainScalar(std::string_view text);

// A scalar with an explicit tag (full form, e.g. "tag:yaml.org,2002:int").
// The core's own tags decide the type, or fail like yaml.v3 does when the
// text does not fit ("cannot decode !!str `abc` as a !!int"); !!binary is
// decoded; unknown tags leave the text as a string.
Result<Value> resolveTaggedScalar(std::string_view tag, std::string_view text);

}  // namespace base
