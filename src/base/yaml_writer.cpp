// A direct block-style emitter: one pass over the tree into one string.

#include <cstdio>

#include "base/base64.h"
#include "base/number_text.h"
#include "base/utf8.h"
#include "base/yaml.h"
#include "base/yaml_string_style.h"

namespace base {

namespace {

// Readers accept implicit keys of at most 1024 characters; longer keys are
// written in the explicit "? key" form.
constexpr std::size_t kLongestImplicitKey = 1000;

void appendSingleQuoted(std::string& out, std::string_view text) {
  out += '\'';
  std::size_t start = 0;
  for (std::size_t quote = text.find('\''); quote != std::string_view::npos; quote = text.find('\'', start)) {
    out.append(text, start, quote + 1 - start);
    out += '\'';
    start = quote + 1;
  }
  out.append(text, start);
  out += '\'';
}

void appendEscape(std::string& out, char32_t c) {
  switch (c) {
    case 0x00: out += "\\0"; return;
    case 0x07: out += "\\a"; return;
    case 0x08: out += "\\b"; return;
    case 0x09: out += "\\t"; return;
    case 0x0A: out += "\\n"; return;
    case 0x0B: out += "\\v"; return;
    case 0x0C: out += "\\f"; return;
    case 0x0D: out += "\\r"; return;
    case 0x1B: out += "\\e"; return;
    case 0x85: out += "\\N"; return;
    case 0x2028: out += "\\L"; return;
    case 0x2029: out += "\\P"; return;
    default: break;
  }
  char buffer[12];
  if (c <= 0xFF) {
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
  } else {
    std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
  }
  out += buffer;
}

// Only called for valid UTF-8 (anything else is written as !!binary); a stray
// byte would come out as its Latin-1 escape rather than stall the loop.
void appendDoubleQuoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t position = 0;
  while (position < text.size()) {
    char32_t c = static_cast<unsigned char>(text[position]);
    std::size_t length = 1;
    bool stray = false;
    if (c >= 0x80) {
      length = decodeUtf8(text, position, c);
      stray = length == 0;
      if (stray) {
        length = 1;
        c = static_cast<unsigned char>(text[position]);
      }
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (stray || yamlNeedsEscape(c)) {
      appendEscape(out, c);
    } else {
      out.append(text, position, length);
    }
    position += length;
  }
  out += '"';
}

void appendString(std::string& out, std::string_view text) {
  switch (chooseYamlStringStyle(text)) {
    case YamlStringStyle::Plain: out += text; return;
    case YamlStringStyle::SingleQuoted: appendSingleQuoted(out, text); return;
    case YamlStringStyle::DoubleQuoted: appendDoubleQuoted(out, text); return;
    case YamlStringStyle::Binary:
      out += "!!binary ";
      out += encodeBase64(text);
      return;
  }
}

bool isBlockCollection(const Value& value) { return (value.isMap() || value.isList()) && value.size() > 0; }

class YamlWriter {
 public:
  explicit YamlWriter(std::string& out) : out_(out) {}

  void document(const Value& value) {
    if (const Map* map = value.ifMap(); map && !map->empty()) return mapEntries(*map, 0, false);
    if (const List* list = value.ifList(); list && !list->empty()) return listItems(*list, 0, false);
    scalar(value);
    out_ += '\n';
  }

 private:
  void indent(std::size_t columns) { out_.append(columns, ' '); }

  // With `continuesLine`, the first entry goes where the caller's "- " left off.
  void mapEntries(const Map& map, std::size_t column, bool continuesLine) {
    for (const auto& [key, value] : map) {
      if (!continuesLine) indent(column);
      continuesLine = false;
      std::size_t keyStart = out_.size();
      appendString(out_, key);
      if (out_.size() - keyStart > kLongestImplicitKey) {
        out_.insert(keyStart, "? ");
        out_ += '\n';
        indent(column);
      }
      out_ += ':';
      valueAfterIndicator(value, column + 2);
    }
  }

  void listItems(const List& list, std::size_t column, bool continuesLine) {
    for (const Value& item : list) {
      if (!continuesLine) indent(column);
      continuesLine = false;
      out_ += "- ";
      if (const Map* map = item.ifMap(); map && !map->empty()) {
        mapEntries(*map, column + 2, true);
      } else if (const List* nested = item.ifList(); nested && !nested->empty()) {
        listItems(*nested, column + 2, true);
      } else {
        scalar(item);
        out_ += '\n';
      }
    }
  }

  // What follows "key:": a nested block on the next lines, or " scalar".
  void valueAfterIndicator(const Value& value, std::size_t childColumn) {
    if (!isBlockCollection(value)) {
      out_ += ' ';
      scalar(value);
      out_ += '\n';
      return;
    }
    out_ += '\n';
    if (const Map* map = value.ifMap()) {
      mapEntries(*map, childColumn, false);
    } else {
      listItems(value.asList(), childColumn, false);
    }
  }

  void scalar(const Value& value) {
    switch (value.kind()) {
      case Value::Kind::Null: out_ += "null"; return;
      case Value::Kind::Bool: out_ += value.asBool() ? "true" : "false"; return;
      case Value::Kind::Int: appendInt(out_, value.asInt()); return;
      case Value::Kind::Double: appendFloat(out_, value.asDouble()); return;
      case Value::Kind::String: appendString(out_, value.asString()); return;
      case Value::Kind::List: out_ += "[]"; return;
      case Value::Kind::Map: out_ += "{}"; return;
    }
  }

  std::string& out_;
};

}  // namespace

void appendYaml(std::string& out, const Value& value) { YamlWriter(out).document(value); }

std::string toYaml(const Value& value) {
  std::string out;
  appendYaml(out, value);
  return out;
}

}  // namespace base
