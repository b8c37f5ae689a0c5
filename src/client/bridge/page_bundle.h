#pragma once
// The page's files as the server hands them out: compiled into the client,
// looked up by URL path. The page routes on the client side, so every path
// that names no file gets index.html.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace client::bridge {

struct PageFile {
  std::string_view path;   // "/index.html", "/assets/app.js"
  std::string_view bytes;
};

struct PageAsset {
  std::string_view bytes;
  std::string_view contentType;
};

class PageBundle {
 public:
  explicit PageBundle(std::vector<PageFile> files);
  // The page compiled into this program.
  static PageBundle embedded();
  // Every file under `directory`, read now (development runs).
  static base::Result<PageBundle> fromDirectory(const std::string& directory);
  // This bundle with `path` serving `bytes` instead (or in addition).
  PageBundle withFile(std::string_view path, std::string bytes) &&;

  // The file at `path` (without query); "/" and unknown paths give
  // /index.html. None only when the bundle has no index.html either.
  std::optional<PageAsset> find(std::string_view path) const;

 private:
  const PageFile* exact(std::string_view path) const;
  std::vector<PageFile> files_;
  // Bytes of files given at run time; the views in files_ point into them.
  std::vector<std::shared_ptr<const std::string>> owned_;
};

// The Content-Type for a file name, by its extension.
std::string_view contentTypeFor(std::string_view path);

}  // namespace client::bridge
