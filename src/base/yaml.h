#pragma once
// YAML documents to and from the configuration tree.
//
// Reading follows gopkg.in/yaml.v3 decoding into interface{} (what the proxy
// core does with the same files): plain scalars become null, bools, ints or
// floats by the YAML 1.2 core rules plus yaml.v3's extras (0x/0o/0b and
// legacy 0777 octals, underscores in numbers), quoted scalars stay strings,
// aliases are expanded, "<<" merge keys are merged, and a key repeated in
// one mapping is an error. Keys that are not strings keep their text.
// Only the first document of a stream is read; an empty document is null.
//
// Writing gives block style with two-space indentation, keys in tree order.
// A string is written plain only where every YAML 1.1 or 1.2 reader would
// read it back as that same string; otherwise it is single-quoted, or
// double-quoted with escapes when it holds line breaks or control characters.
// Bytes that are not UTF-8 are written as !!binary, as go-yaml does. Floats
// always carry a '.' or an exponent with '.', so 443.0 stays a float.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/value.h"

namespace base {

// Bounds that keep a hostile document from exhausting the machine.
struct YamlLimits {
  // Lists and maps nested inside each other, counting the top level.
  std::size_t maxDepth = 256;
  // Estimated memory that anchors and their aliases may copy in one document;
  // a "billion laughs" document stops with an error once it is spent.
  std::size_t maxAliasBytes = std::size_t{32} << 20;
};

// Any document: a map, a list, a scalar, or null when it is empty. Errors
// read "yaml: line L, column C: what went wrong".
Result<Value> parseYaml(std::string_view text, const YamlLimits& limits = {});

// A document whose top level must be a mapping (a configuration file).
Result<Value> parseYamlMap(std::string_view text, const YamlLimits& limits = {});

std::string toYaml(const Value& value);

// Appends the document to `out`, so a caller can reuse one buffer.
void appendYaml(std::string& out, const Value& value);

}  // namespace base
