// The YAML reader and tree builder on any bytes (subscriptions, user
// configurations): an error or a tree, never a crash; and what the writer
// makes of a tree reads back to the same document.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/yaml.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A smaller alias budget than the default keeps each run quick; the
  // bookkeeping it exercises is the same.
  const base::YamlLimits limits{.maxDepth = 256, .maxAliasBytes = std::size_t{1} << 20};
  auto value = base::parseYaml(text, limits);
  (void)base::parseYamlMap(text, limits);
  if (!value) {
    FUZZ_CHECK(!value.error().message().empty(), "an error says what went wrong");
    return 0;
  }
  const std::string written = base::toYaml(*value);
  auto reread = base::parseYaml(written);
  if (!reread) std::fprintf(stderr, "written:\n%s\nerror: %s\n", written.c_str(), reread.error().message().c_str());
  FUZZ_CHECK(reread.has_value(), "the writer's output reads back");
  const std::string rewritten = base::toYaml(*reread);
  if (rewritten != written) std::fprintf(stderr, "written:\n%s\nrewritten:\n%s\n", written.c_str(), rewritten.c_str());
  FUZZ_CHECK(rewritten == written, "a written document reads back to the same document");
  return 0;
}
