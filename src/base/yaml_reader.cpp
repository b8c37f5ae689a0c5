// Builds the tree straight from libfyaml's event stream: no intermediate
// document, one Value per node, containers moved into their parents.

#include <libfyaml.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/yaml.h"
#include "base/yaml_input_check.h"
#include "base/yaml_scalars.h"

namespace base {

namespace {

// Maps with more keys than this check duplicates through a hash set.
constexpr std::size_t kLinearKeyCheckLimit = 16;
// Rough memory of one node, for the alias budget.
constexpr std::size_t kNodeBytes = sizeof(MapEntry);

struct Position {
  int line = 0;  // 1-based; 0 when unknown
  int column = 0;
};

Position positionOf(const fy_mark* mark) {
  if (mark == nullptr) return {};
  return {mark->line + 1, mark->column + 1};
}

Error errorAt(Position position, std::string_view message) {
  std::string text = "yaml: ";
  if (position.line > 0) {
    text += "line " + std::to_string(position.line);
    if (position.column > 0) text += ", column " + std::to_string(position.column);
    text += ": ";
  }
  text += message;
  return Error(std::move(text));
}

std::string_view tokenText(fy_token* token) {
  if (token == nullptr) return {};
  std::size_t length = 0;
  const char* text = fy_token_get_text(token, &length);
  return text ? std::string_view(text, length) : std::string_view();
}

std::size_t estimateBytes(const Value& value) {
  std::size_t bytes = kNodeBytes;
  if (value.isString()) {
    bytes += value.asString().size();
  } else if (const List* items = value.ifList()) {
    for (const Value& item : *items) bytes += estimateBytes(item);
  } else if (const Map* entries = value.ifMap()) {
    for (const auto& [key, child] : *entries) bytes += key.size() + estimateBytes(child);
  }
  return bytes;
}

struct Anchor {
  Value value;
  std::string keyText;  // the source text of a scalar, for use as a key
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

class TreeBuilder {
 public:
  explicit TreeBuilder(const YamlLimits& limits) : limits_(limits) {}

  Result<void> scalar(fy_event* event);
  Result<void> alias(fy_event* event);
  Result<void> startCollection(fy_event* event, bool isMap);
  Result<void> endCollection(fy_event* event);

  Value takeRoot() { return std::move(root_); }

 private:
  bool expectingKey() const {
    return !stack_.empty() && stack_.back().value.isMap() && !stack_.back().awaitingValue;
  }
  Result<void> acceptKey(std::string key, bool isMerge, Position position);
  Result<void> deliver(Value&& value, std::size_t depth);
  Result<void> insertEntry(Frame& frame, Value&& value);
  Result<void> recordMerge(Frame& frame, Value&& value);
  void applyMerge(Frame& frame);
  Result<void> remember(std::string_view name, const Value& value, std::string keyText, std::size_t depth,
                        Position position);
  Result<void> spend(std::size_t bytes, Position position);

  const YamlLimits& limits_;
  std::vector<Frame> stack_;
  std::vector<int> keyLines_;  // lines of the explicit keys of every open map, stacked
  std::unordered_map<std::string, Anchor> anchors_;
  std::size_t aliasBytes_ = 0;
  Value root_;
};

// Untagged plain scalars are resolved; quoted ones and those with the
// non-specific tag "!" stay strings; explicit tags decide for themselves.
Result<Value> scalarValue(std::string_view text, std::string_view tag, bool plain) {
  if (!tag.empty() && tag != "!") return resolveTaggedScalar(tag, text);
  if (tag.empty() && plain) return resolvePlainScalar(text);
  return Value(text);
}

Result<void> TreeBuilder::scalar(fy_event* event) {
  fy_token* valueToken = event->scalar.value;
  std::string_view text = tokenText(valueToken);
  std::string_view tag = tokenText(event->scalar.tag);
  bool plain = fy_token_scalar_style(valueToken) == FYSS_PLAIN;
  Position position = positionOf(fy_event_start_mark(event));
  bool isKey = expectingKey();
  fy_token* anchor = event->scalar.anchor;
  // Keys keep their text, so most of them need no resolving at all.
  if (isKey && anchor == nullptr && tag.empty()) return acceptKey(std::string(text), plain && text == "<<", position);

  auto value = scalarValue(text, tag, plain);
  if (!value) return std::unexpected(errorAt(position, value.error().message()));
  // As a key, a string (a decoded !!binary too) is itself; anything else is its text.
  auto keyText = [&] { return value->isString() ? value->asString() : std::string(text); };
  if (anchor != nullptr) {
    if (auto remembered = remember(tokenText(anchor), *value, keyText(), 0, position); !remembered) return remembered;
  }
  if (isKey) return acceptKey(keyText(), plain && tag.empty() && text == "<<", position);
  return deliver(std::move(*value), 0);
}

Result<void> TreeBuilder::alias(fy_event* event) {
  std::string_view name = tokenText(event->alias.anchor);
  Position position = positionOf(fy_event_start_mark(event));
  auto found = anchors_.find(std::string(name));
  if (found == anchors_.end()) {
    return std::unexpected(errorAt(position, "unknown anchor '" + std::string(name) + "' referenced"));
  }
  const Anchor& anchor = found->second;
  if (expectingKey()) {
    if (!anchor.value.isScalar()) {
      return std::unexpected(errorAt(position, "a list or map cannot be a mapping key"));
    }
    return acceptKey(anchor.keyText, false, position);
  }
  if (stack_.size() + anchor.depth > limits_.maxDepth) {
    return std::unexpected(
        errorAt(position, "nesting deeper than " + std::to_string(limits_.maxDepth) + " levels"));
  }
  if (auto spent = spend(anchor.bytes, position); !spent) return spent;
  return deliver(Value(anchor.value), anchor.depth);
}

Result<void> TreeBuilder::startCollection(fy_event* event, bool isMap) {
  Position position = positionOf(fy_event_start_mark(event));
  if (expectingKey()) return std::unexpected(errorAt(position, "a list or map cannot be a mapping key"));
  if (stack_.size() >= limits_.maxDepth) {
    return std::unexpected(
        errorAt(position, "nesting deeper than " + std::to_string(limits_.maxDepth) + " levels"));
  }
  Frame& frame = stack_.emplace_back();
  if (isMap) {
    frame.value = Map();
    frame.keyLinesStart = keyLines_.size();
  } else {
    frame.value = List();
  }
  fy_token* anchor = isMap ? event->mapping_start.anchor : event->sequence_start.anchor;
  if (anchor != nullptr) frame.anchor = tokenText(anchor);
  return {};
}

Result<void> TreeBuilder::endCollection(fy_event* event) {
  Position position = positionOf(fy_event_start_mark(event));
  Frame frame = std::move(stack_.back());
  stack_.pop_back();
  if (frame.value.isMap()) {
    keyLines_.resize(frame.keyLinesStart);
    if (frame.merge) applyMerge(frame);
  }
  std::size_t depth = frame.childDepth + 1;
  if (!frame.anchor.empty()) {
    if (auto remembered = remember(frame.anchor, frame.value, {}, depth, position); !remembered) return remembered;
  }
  return deliver(std::move(frame.value), depth);
}

Result<void> TreeBuilder::acceptKey(std::string key, bool isMerge, Position position) {
  Frame& frame = stack_.back();
  frame.pendingKey = std::move(key);
  frame.pendingIsMerge = isMerge;
  frame.pendingKeyLine = position.line;
  frame.awaitingValue = true;
  return {};
}

Result<void> TreeBuilder::deliver(Value&& value, std::size_t depth) {
  if (stack_.empty()) {
    root_ = std::move(value);
    return {};
  }
  Frame& frame = stack_.back();
  frame.childDepth = std::max(frame.childDepth, depth);
  if (List* items = frame.value.ifList()) {
    items->push_back(std::move(value));
    return {};
  }
  frame.awaitingValue = false;
  if (frame.pendingIsMerge) return recordMerge(frame, std::move(value));
  return insertEntry(frame, std::move(value));
}

Result<void> TreeBuilder::insertEntry(Frame& frame, Value&& value) {
  Map& map = *frame.value.ifMap();
  std::string& key = frame.pendingKey;
  bool duplicate = false;
  if (frame.keyIndex) {
    duplicate = !frame.keyIndex->insert(key).second;
  } else {
    duplicate = map.contains(key);
    if (!duplicate && map.size() >= kLinearKeyCheckLimit) {
      frame.keyIndex = std::make_unique<std::unordered_set<std::string>>();
      for (const MapEntry& entry : map) frame.keyIndex->insert(entry.key);
      frame.keyIndex->insert(key);
    }
  }
  if (duplicate) {
    std::size_t index = 0;
    while (map.entries()[index].key != key) ++index;
    int firstLine = keyLines_[frame.keyLinesStart + index];
    return std::unexpected(errorAt({frame.pendingKeyLine, 0}, "mapping key \"" + key + "\" already defined at line " +
                                                                   std::to_string(firstLine)));
  }
  keyLines_.push_back(frame.pendingKeyLine);
  map.appendUnchecked(std::move(key), std::move(value));
  return {};
}

Result<void> TreeBuilder::recordMerge(Frame& frame, Value&& value) {
  if (frame.merge) {
    return std::unexpected(errorAt({frame.pendingKeyLine, 0}, "mapping key \"<<\" already defined at line " +
                                                                   std::to_string(frame.merge->line)));
  }
  auto record = std::make_unique<MergeRecord>();
  record->position = frame.value.size();
  record->line = frame.pendingKeyLine;
  if (value.isMap()) {
    record->sources.push_back(std::move(value));
  } else if (List* items = value.ifList();
             items && std::all_of(items->begin(), items->end(), [](const Value& item) { return item.isMap(); })) {
    record->sources = std::move(*items);
  } else {
    return std::unexpected(
        errorAt({frame.pendingKeyLine, 0}, "map merge requires map or sequence of maps as the value"));
  }
  frame.merge = std::move(record);
  return {};
}

// Keys written in the map win over merged ones; among the merged maps the
// first that has a key wins. Merged keys take the place of the "<<" entry.
void TreeBuilder::applyMerge(Frame& frame) {
  Map& map = *frame.value.ifMap();
  Map merged;
  for (Value& source : frame.merge->sources) {
    for (MapEntry& entry : *source.ifMap()) {
      if (map.contains(entry.key) || merged.contains(entry.key)) continue;
      merged.appendUnchecked(std::move(entry.key), std::move(entry.value));
    }
  }
  auto& entries = map.entries();
  auto at = entries.begin() + static_cast<std::ptrdiff_t>(frame.merge->position);
  entries.insert(at, std::make_move_iterator(merged.begin()), std::make_move_iterator(merged.end()));
}

Result<void> TreeBuilder::remember(std::string_view name, const Value& value, std::string keyText, std::size_t depth,
                                   Position position) {
  Anchor anchor{value, std::move(keyText), depth, estimateBytes(value)};
  if (auto spent = spend(anchor.bytes, position); !spent) return spent;
  anchors_.insert_or_assign(std::string(name), std::move(anchor));
  return {};
}

Result<void> TreeBuilder::spend(std::size_t bytes, Position position) {
  aliasBytes_ += bytes;
  if (aliasBytes_ > limits_.maxAliasBytes) {
    return std::unexpected(errorAt(position, "anchors and aliases expand beyond the limit of " +
                                                 std::to_string(limits_.maxAliasBytes) + " bytes"));
  }
  return {};
}

// libfyaml objects with their release functions.
struct DiagDeleter {
  void operator()(fy_diag* diag) const { fy_diag_destroy(diag); }
};
struct ParserDeleter {
  void operator()(fy_parser* parser) const { fy_parser_destroy(parser); }
};

// Collects libfyaml's diagnostics instead of letting it print to stderr.
std::unique_ptr<fy_diag, DiagDeleter> makeSilentDiag() {
  fy_diag_cfg config;
  fy_diag_cfg_default(&config);
  config.fp = nullptr;
  config.output_fn = [](fy_diag*, void*, const char*, size_t) {};
  config.colorize = false;
  std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&config));
  if (diag) fy_diag_set_collect_errors(diag.get(), true);
  return diag;
}

Error parserError(fy_diag* diag) {
  void* iterator = nullptr;
  while (fy_diag_error* error = fy_diag_errors_iterate(diag, &iterator)) {
    if (error->type == FYET_ERROR && error->msg != nullptr) {
      return errorAt({error->line, error->column}, error->msg);
    }
  }
  return Error("yaml: invalid document");
}

class EventStream {
 public:
  explicit EventStream(std::string_view text) : diag_(makeSilentDiag()) {
    if (!diag_) return;
    fy_parse_cfg config{};
    config.flags = FYPCF_QUIET;
    config.diag = diag_.get();
    parser_.reset(fy_parser_create(&config));
    if (parser_ && fy_parser_set_string(parser_.get(), text.data(), text.size()) != 0) parser_.reset();
  }

  bool ready() const { return parser_ != nullptr; }
  fy_event* next() { return fy_parser_parse(parser_.get()); }
  void release(fy_event* event) { fy_parser_event_free(parser_.get(), event); }
  Error error() const { return parserError(diag_.get()); }

 private:
  std::unique_ptr<fy_diag, DiagDeleter> diag_;
  std::unique_ptr<fy_parser, ParserDeleter> parser_;
};

Result<void> dispatch(TreeBuilder& builder, fy_event* event) {
  switch (event->type) {
    case FYET_SCALAR: return builder.scalar(event);
    case FYET_ALIAS: return builder.alias(event);
    case FYET_MAPPING_START: return builder.startCollection(event, true);
    case FYET_SEQUENCE_START: return builder.startCollection(event, false);
    case FYET_MAPPING_END:
    case FYET_SEQUENCE_END: return builder.endCollection(event);
    default: return {};
  }
}

std::string_view describeTopLevel(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return "empty";
    case Value::Kind::List: return "a list";
    default: return "a scalar";
  }
}

}  // namespace

Result<Value> parseYaml(std::string_view text, const YamlLimits& limits) {
  if (auto checked = checkYamlCharacters(text); !checked) return std::unexpected(checked.error());
  EventStream stream(text);
  if (!stream.ready()) return fail("yaml: cannot create the parser");
  TreeBuilder builder(limits);
  // Only the first document counts, as with yaml.v3's Unmarshal.
  while (fy_event* event = stream.next()) {
    fy_event_type type = event->type;
    auto handled = dispatch(builder, event);
    stream.release(event);
    if (!handled) return std::unexpected(handled.error());
    if (type == FYET_DOCUMENT_END || type == FYET_STREAM_END) return builder.takeRoot();
  }
  return std::unexpected(stream.error());
}

Result<Value> parseYamlMap(std::string_view text, const YamlLimits& limits) {
  auto value = parseYaml(text, limits);
  if (value && !value->isMap()) {
    return fail("yaml: the document is " + std::string(describeTopLevel(*value)) + ", not a mapping");
  }
  return value;
}

}  // namespace base
