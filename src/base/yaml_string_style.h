#pragma once
// How the YAML writer spells a string so that it reads back as the same
// string in every common reader (go-yaml v3, libyaml/PyYAML, js-yaml,
// libfyaml), under YAML 1.1 and 1.2 rules alike.

#include <string_view>

namespace base {

enum class YamlStringStyle {
  Plain,         // as is
  SingleQuoted,  // 'it''s': anything printable that plain would change
  DoubleQuoted,  // "a\tb\n": line breaks, tabs and other control characters
  Binary,        // !!binary base64: bytes that are not UTF-8
};

YamlStringStyle chooseYamlStringStyle(std::string_view text);

// Characters that neither plain nor single-quoted text can carry as they
// are: C0 and C1 controls (tab and line breaks included), DEL, the Unicode
// line and paragraph separators, the byte-order mark and the non-characters
// U+FFFE/U+FFFF.
bool yamlNeedsEscape(char32_t c);

// True when some reader would take the plain text as something other than a
// string: null, bool (YAML 1.1's yes/no/on/off/y/n included), int, float,
// timestamp, sexagesimal number, merge key or YAML 1.1 value key.
bool plainYamlResolvesToNonString(std::string_view text);

}  // namespace base
