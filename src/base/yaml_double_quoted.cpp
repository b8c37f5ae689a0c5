#include "base/yaml_double_quoted.h"

#include <cstdint>
#include <optional>

namespace base {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBreak(char c) { return c == '\n' || c == '\r'; }

void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::optional<std::uint32_t> hexValue(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

// The escape at content[at] (just after the backslash); how many characters
// it took. One the parser would have refused is kept as written.
std::size_t appendEscape(std::string& out, std::string_view content, std::size_t at) {
  const char c = content[at];
  switch (c) {
    case '0': out += '\0'; return 1;
    case 'a': out += '\a'; return 1;
    case 'b': out += '\b'; return 1;
    case 't':
    case '\t': out += '\t'; return 1;
    case 'n': out += '\n'; return 1;
    case 'v': out += '\v'; return 1;
    case 'f': out += '\f'; return 1;
    case 'r': out += '\r'; return 1;
    case 'e': out += '\x1B'; return 1;
    case ' ': out += ' '; return 1;
    case '"':
    case '/':
    case '\'':
    case '\\': out += c; return 1;
    case 'N': appendUtf8(out, 0x85); return 1;
    case '_': appendUtf8(out, 0xA0); return 1;
    case 'L': appendUtf8(out, 0x2028); return 1;
    case 'P': appendUtf8(out, 0x2029); return 1;
    default: break;
  }
  const std::size_t width = c == 'x' ? 2 : c == 'u' ? 4 : c == 'U' ? 8 : 0;
  if (width > 0 && at + width < content.size()) {
    if (auto code = hexValue(content.substr(at + 1, width)); code && *code <= 0x10FFFF) {
      appendUtf8(out, *code);
      return 1 + width;
    }
  }
  out += '\\';
  out += c;
  return 1;
}

// A line break ("\r\n" counts as one) at content[at]; its length.
std::size_t breakLength(std::string_view content, std::size_t at) {
  return content[at] == '\r' && at + 1 < content.size() && content[at + 1] == '\n' ? 2 : 1;
}

// Both quoted styles fold lines alike; they differ in their escapes: a
// backslash in double quotes, a doubled quote in single quotes.
std::string decodeQuoted(std::string_view content, bool doubleQuoted) {
  std::string out;
  out.reserve(content.size());
  std::size_t at = 0;
  while (at < content.size()) {
    // The characters up to the next blank or line break.
    bool leadingBlanks = false;  // a line break (escaped or not) has been met
    while (at < content.size() && !isBlank(content[at]) && !isBreak(content[at])) {
      if (!doubleQuoted) {
        const bool doubled = content[at] == '\'' && at + 1 < content.size() && content[at + 1] == '\'';
        out += content[at];
        at += doubled ? 2 : 1;
      } else if (content[at] != '\\') {
        out += content[at++];
      } else if (at + 1 < content.size() && isBreak(content[at + 1])) {
        at += 1 + breakLength(content, at + 1);  // escaped line break: the lines join
        leadingBlanks = true;
        break;
      } else if (at + 1 < content.size()) {
        at += 1 + appendEscape(out, content, at + 1);
      } else {
        out += content[at++];
      }
    }
    // The blanks and line breaks that follow, folded.
    std::string whitespace;     // blanks before any line break, kept if no break follows
    bool leadingBreak = false;  // an unescaped line break ended the line
    std::string trailingBreaks;
    while (at < content.size() && (isBlank(content[at]) || isBreak(content[at]))) {
      if (isBlank(content[at])) {
        if (!leadingBlanks) whitespace += content[at];
        ++at;
      } else if (!leadingBlanks) {
        whitespace.clear();
        leadingBreak = true;
        leadingBlanks = true;
        at += breakLength(content, at);
      } else {
        trailingBreaks += '\n';
        at += breakLength(content, at);
      }
    }
    if (!leadingBlanks) {
      out += whitespace;
    } else if (leadingBreak && trailingBreaks.empty()) {
      out += ' ';
    } else {
      out += trailingBreaks;
    }
  }
  return out;
}

}  // namespace

std::string decodeDoubleQuoted(std::string_view content) { return decodeQuoted(content, true); }

std::string decodeSingleQuoted(std::string_view content) { return decodeQuoted(content, false); }

}  // namespace base
