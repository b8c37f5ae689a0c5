#include "rules/file_names.h"

#include <filesystem>

#include "base/log.h"

namespace rules {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool qualifies(const std::string& candidate) {
  if (candidate.empty() || candidate == ".") return false;
  if (!isSafeFileName(candidate)) {
    base::logf("[Rules] ⚠️ 文件名会指向规则目录之外，已拒绝: {}", candidate);
    return false;
  }
  return true;
}

// ".." and "." resolved lexically, no trailing separator.
std::string normalised(const std::string& path) {
  std::string text = std::filesystem::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string lastPathElement(std::string_view text) {
  while (!text.empty() && isSeparator(text.back())) text.remove_suffix(1);
  std::size_t cut = text.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

std::string sanitizeFileName(std::string_view name) {
  static constexpr std::string_view kUnsafe = "\\/:*?\"<>| ";
  std::string safe(name);
  for (char& c : safe) {
    if (kUnsafe.find(c) != std::string_view::npos) c = '_';
  }
  return safe.empty() ? "rule" : safe;
}

bool isSafeFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string deriveProviderFileName(std::string_view name, const base::Value& provider, std::string_view url) {
  const std::string& path = provider.get("path").asString();
  if (!path.empty()) {
    if (std::string fromPath = lastPathElement(path); qualifies(fromPath)) return fromPath;
  }
  if (std::string fromUrl = lastPathElement(url); qualifies(fromUrl)) return fromUrl;
  return sanitizeFileName(name) + ".yaml";
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

bool isInsideDirectory(const std::string& path, const std::string& dir) {
  std::string inner = normalised(path);
  std::string outer = normalised(dir);
  if (outer.empty() || outer == ".") return false;
  if (outer != "/") outer += '/';
  return inner.size() > outer.size() && inner.starts_with(outer);
}

}  // namespace rules
