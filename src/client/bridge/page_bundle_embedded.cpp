// The page bundle compiled in by korvath_embed_directory.

#include "client/bridge/page_bundle.h"
#include "kPageFiles.h"  // generated

namespace client::bridge {

PageBundle PageBundle::embedded() {
  std::vector<PageFile> files;
  for (const auto& file : embedded_page::kPageFiles) files.push_back({.path = file.path, .bytes = file.bytes});
  return PageBundle(std::move(files));
}

}  // namespace client::bridge
