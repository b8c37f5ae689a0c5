#include "platform/linux/kconfig_text.h"

#include <algorithm>

namespace platform {
namespace {

std::string_view trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool isGroupHeader(std::string_view line) { return line.starts_with('['); }

std::string headerOf(std::string_view group) { return "[" + std::string(group) + "]"; }

// The key of an entry line, or empty for comments, blanks and headers.
std::string_view keyOf(std::string_view line) {
  if (line.empty() || line.starts_with('#') || isGroupHeader(line)) return {};
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return {};
  return trim(line.substr(0, equals));
}

// KConfig's escapes: backslash codes, and \s for spaces at either end, which
// the reader would otherwise trim.
std::string escapeValue(std::string_view value) {
  std::string escaped;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    bool atEdge = i == 0 || i + 1 == value.size();
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      case ' ': escaped += atEdge ? "\\s" : " "; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string unescapeValue(std::string_view value) {
  std::string plain;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      plain += value[i];
      continue;
    }
    switch (char code = value[++i]) {
      case 's': plain += ' '; break;
      case 't': plain += '\t'; break;
      case 'n': plain += '\n'; break;
      case 'r': plain += '\r'; break;
      case '\\': plain += '\\'; break;
      default: plain += '\\', plain += code;
    }
  }
  return plain;
}

std::string entryLine(const std::pair<std::string, std::string>& entry) {
  return entry.first + "=" + escapeValue(entry.second);
}

}  // namespace

std::optional<std::string> readKConfigEntry(std::string_view text, std::string_view group, std::string_view key) {
  std::optional<std::string> value;
  bool inGroup = false;
  for (const std::string& raw : splitLines(text)) {
    std::string_view line = trim(raw);
    if (isGroupHeader(line)) {
      inGroup = line == headerOf(group);
    } else if (inGroup && keyOf(line) == key) {
      value = unescapeValue(trim(line.substr(line.find('=') + 1)));
    }
  }
  return value;
}

std::string setKConfigEntries(std::string_view text, std::string_view group, const KConfigEntries& entries) {
  std::vector<std::string> lines = splitLines(text);
  std::vector<bool> written(entries.size(), false);
  std::optional<size_t> insertAfter;  // last non-blank line of the group's first section
  bool inGroup = false;
  bool inFirstSection = false;
  for (size_t index = 0; index < lines.size(); ++index) {
    std::string_view line = trim(lines[index]);
    if (isGroupHeader(line)) {
      inGroup = line == headerOf(group);
      inFirstSection = inGroup && !insertAfter;
      if (inFirstSection) insertAfter = index;
      continue;
    }
    if (!inGroup) continue;
    if (inFirstSection && !line.empty()) insertAfter = index;
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const auto& candidate) { return keyOf(line) == candidate.first; });
    if (entry != entries.end()) {
      lines[index] = entryLine(*entry);
      written[static_cast<size_t>(entry - entries.begin())] = true;
    }
  }

  std::vector<std::string> missing;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!written[i]) missing.push_back(entryLine(entries[i]));
  }
  if (insertAfter) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*insertAfter + 1), missing.begin(), missing.end());
  } else if (!missing.empty()) {
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back(headerOf(group));
    lines.insert(lines.end(), missing.begin(), missing.end());
  }

  std::string result;
  for (const std::string& line : lines) result += line + "\n";
  return result;
}

}  // namespace platform
