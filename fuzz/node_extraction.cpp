// Node lists from subscription documents: Clash Meta YAML or sing-box
// JSON, read as the client reads them, then the nodes and the package the
// page shows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/yaml.h"
#include "fuzz_check.h"
#include "xboard/node_extraction.h"

namespace {

void extractFrom(const base::Value& config) {
  auto nodes = xboard::extractNodes(config);
  (void)xboard::extractNodesFromClashMeta(config);
  (void)xboard::extractNodesFromSingBox(config);
  if (!nodes) return;
  for (const xboard::Node& node : *nodes) {
    FUZZ_CHECK(node.Country.empty() || node.Country.size() == 2, "a country is two letters or none");
    (void)xboard::toJson(node).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  xboard::SubscribeInfo subscribe;
  subscribe.ExpiredAt = static_cast<std::int64_t>(nodes->size()) * 86400 * 365 * 1000;
  const auto package = xboard::buildPackageInfo(subscribe, std::nullopt, *nodes);
  (void)xboard::toJson(package).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const base::YamlLimits limits{.maxDepth = 256, .maxAliasBytes = std::size_t{1} << 20};
  if (auto yaml = base::parseYaml(text, limits)) extractFrom(*yaml);
  if (auto json = base::parseJson(text)) extractFrom(*json);
  return 0;
}
