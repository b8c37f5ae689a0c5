#include "client/bridge/page_bundle.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "base/files.h"

namespace client::bridge {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".yaml", "text/yaml; charset=utf-8"},
}};

}  // namespace

std::string_view contentTypeFor(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return "application/octet-stream";
  const std::string_view extension = path.substr(dot);
  for (const auto& [known, type] : kContentTypes) {
    if (known == extension) return type;
  }
  return "application/octet-stream";
}

PageBundle::PageBundle(std::vector<PageFile> files) : files_(std::move(files)) {}

base::Result<PageBundle> PageBundle::fromDirectory(const std::string& directory) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_regular_file(fs::path(directory) / "index.html", error)) {
    return base::fail("no index.html in " + directory);
  }
  PageBundle bundle({});
  for (fs::recursive_directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
    if (!entry->is_regular_file(error)) continue;
    auto bytes = base::readFile(entry->path().string());
    if (!bytes) return base::fail(bytes.error().message());
    const std::string path = "/" + fs::relative(entry->path(), directory, error).generic_string();
    bundle = std::move(bundle).withFile(path, std::move(*bytes));
  }
  if (error) return base::fail("reading " + directory + ": " + error.message());
  return bundle;
}

PageBundle PageBundle::withFile(std::string_view path, std::string bytes) && {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  auto pathText = std::make_shared<const std::string>(path);
  std::erase_if(files_, [&](const PageFile& file) { return file.path == path; });
  files_.push_back({.path = *pathText, .bytes = *owned});
  owned_.push_back(std::move(pathText));
  owned_.push_back(std::move(owned));
  return std::move(*this);
}

const PageFile* PageBundle::exact(std::string_view path) const {
  auto found = std::find_if(files_.begin(), files_.end(), [&](const PageFile& file) { return file.path == path; });
  return found == files_.end() ? nullptr : &*found;
}

std::optional<PageAsset> PageBundle::find(std::string_view path) const {
  const PageFile* file = path == "/" ? nullptr : exact(path);
  if (!file) file = exact("/index.html");
  if (!file) return std::nullopt;
  return PageAsset{.bytes = file->bytes, .contentType = contentTypeFor(file->path)};
}

}  // namespace client::bridge
