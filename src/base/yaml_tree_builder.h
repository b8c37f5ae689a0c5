#pragma once
// Builds the configuration tree from libfyaml's parser events: no
// intermediate document, one Value per node, containers moved into their
// parents. Scalars resolve as yaml.v3 does (see yaml_scalars.h); anchors,
// aliases, "<<" merges, repeated keys and the limits are handled here.

#include <libfyaml.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "base/yaml.h"

namespace base {

struct YamlPosition {
  int line = 0;  // 1-based; 0 when unknown
  int column = 0;
};

// "yaml: line L, column C: message", leaving out what is unknown.
Error yamlErrorAt(YamlPosition position, std::string_view message);

class YamlTreeBuilder {
 public:
  // `input` is the text the parser reads, for scalars taken straight from it.
  YamlTreeBuilder(std::string_view input, const YamlLimits& limits) : input_(input), limits_(limits) {}

  // One event of the first document; stream and document events are ignored.
  Result<void> handle(fy_event* event);
  Value takeRoot() { return std::move(root_); }

 private:
  struct Anchor {
    Value value;
    std::string keyText;  // what the node means as a mapping key
    std::size_t depth = 0;
    std::size_t bytes = 0;
  };

  struct MergeRecord {
    std::size_t position = 0;  // where the "<<" entry stood among the explicit keys
    int line = 0;
    std::vector<Value> sources;
  };

  // One open list or map.
  struct Frame {
    Value value;
    std::string anchor;
    std::size_t childDepth = 0;  // deepest nesting below this collection
    // Maps only: the key waiting for its value.
    bool awaitingValue = false;
    bool pendingIsMerge = false;
    std::string pendingKey;
    int pendingKeyLine = 0;
    std::size_t keyLinesStart = 0;
    std::unique_ptr<std::unordered_set<std::string>> keyIndex;
    std::unique_ptr<MergeRecord> merge;
  };

  Result<void> scalar(fy_event* event);
  Result<void> alias(fy_event* event);
  Result<void> startCollection(fy_event* event, bool isMap);
  Result<void> endCollection(fy_event* event);

  bool expectingKey() const { return !stack_.empty() && stack_.back().value.isMap() && !stack_.back().awaitingValue; }
  Result<void> acceptKey(std::string key, bool isMerge, YamlPosition position);
  Result<void> deliver(Value&& value, std::size_t depth);
  Result<void> insertEntry(Frame& frame, Value&& value);
  Result<void> recordMerge(Frame& frame, Value&& value);
  void applyMerge(Frame& frame);
  Result<void> remember(std::string_view name, const Value& value, std::string keyText, std::size_t depth,
                        YamlPosition position);
  Result<void> spend(std::size_t bytes, YamlPosition position);
  Error tooDeep(YamlPosition position) const;
  // Valid until the next call.
  std::string_view scalarText(fy_token* token, fy_scalar_style style);

  std::string_view input_;
  std::string decoded_;  // the last double-quoted scalar decoded here
  const YamlLimits& limits_;
  std::vector<Frame> stack_;
  std::vector<int> keyLines_;  // lines of the explicit keys of every open map, stacked
  std::unordered_map<std::string, Anchor> anchors_;
  std::size_t aliasBytes_ = 0;
  Value root_;
};

}  // namespace base
