#include "base/yaml_tree_builder.h"

#include <algorithm>
#include <iterator>

#include "base/yaml_double_quoted.h"
#include "base/yaml_scalars.h"

namespace base {

namespace {

// Maps with more keys than this check duplicates through a hash set.
constexpr std::size_t kLinearKeyCheckLimit = 16;
// Rough memory of one node, for the alias budget.
constexpr std::size_t kNodeBytes = sizeof(MapEntry);

YamlPosition positionOf(const fy_mark* mark) {
  if (mark == nullptr) return {};
  return {mark->line + 1, mark->column + 1};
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

// Untagged plain scalars are resolved; quoted ones and those with the
// non-specific tag "!" stay strings; explicit tags decide for themselves.
Result<Value> scalarValue(std::string_view text, std::string_view tag, bool plain) {
  if (!tag.empty() && tag != "!") return resolveTaggedScalar(tag, text);
  if (tag.empty() && plain) return resolvePlainScalar(text);
  return Value(text);
}

}  // namespace

Error yamlErrorAt(YamlPosition position, std::string_view message) {
  std::string text = "yaml: ";
  if (position.line > 0) {
    text += "line " + std::to_string(position.line);
    if (position.column > 0) text += ", column " + std::to_string(position.column);
    text += ": ";
  }
  text += message;
  return Error(std::move(text));
}

Result<void> YamlTreeBuilder::handle(fy_event* event) {
  switch (event->type) {
    case FYET_SCALAR: return scalar(event);
    case FYET_ALIAS: return alias(event);
    case FYET_MAPPING_START: return startCollection(event, true);
    case FYET_SEQUENCE_START: return startCollection(event, false);
    case FYET_MAPPING_END:
    case FYET_SEQUENCE_END: return endCollection(event);
    default: return {};
  }
}

// A one-line plain scalar, or a quoted one without escapes, is exactly the
// input between its token's marks; taking it from there skips libfyaml's
// text assembly, which costs as much as a third of a parse. Double-quoted
// scalars with escapes or folded lines are decoded here (libfyaml gets some
// of them wrong); everything else (folded plain and single-quoted lines,
// block scalars) goes through libfyaml.
std::string_view YamlTreeBuilder::scalarText(fy_token* token, fy_scalar_style style) {
  const fy_mark* start = fy_token_start_mark(token);
  const fy_mark* end = fy_token_end_mark(token);
  const bool marked = start != nullptr && end != nullptr && start->input_pos <= end->input_pos &&
                      end->input_pos <= input_.size();
  if (marked && style == FYSS_DOUBLE_QUOTED) {
    std::string_view text = input_.substr(start->input_pos, end->input_pos - start->input_pos);
    if (text.find_first_of("\\\r\n") == std::string_view::npos) return text;
    decoded_ = decodeDoubleQuoted(text);
    return decoded_;
  }
  if (marked && style == FYSS_SINGLE_QUOTED) {
    std::string_view text = input_.substr(start->input_pos, end->input_pos - start->input_pos);
    if (text.find_first_of("'\r\n") == std::string_view::npos) return text;
    decoded_ = decodeSingleQuoted(text);
    return decoded_;
  }
  if (marked && start->line == end->line && style == FYSS_PLAIN) {
    return input_.substr(start->input_pos, end->input_pos - start->input_pos);
  }
  return tokenText(token);
}

Result<void> YamlTreeBuilder::scalar(fy_event* event) {
  fy_token* valueToken = event->scalar.value;
  fy_scalar_style style = fy_token_scalar_style(valueToken);
  std::string_view text = scalarText(valueToken, style);
  std::string_view tag = tokenText(event->scalar.tag);
  bool plain = style == FYSS_PLAIN;
  YamlPosition position = positionOf(fy_event_start_mark(event));
  bool isKey = expectingKey();
  fy_token* anchor = event->scalar.anchor;
  // Keys keep their text, so most of them need no resolving at all.
  if (isKey && anchor == nullptr && tag.empty()) return acceptKey(std::string(text), plain && text == "<<", position);

  auto value = scalarValue(text, tag, plain);
  if (!value) return std::unexpected(yamlErrorAt(position, value.error().message()));
  // As a key, a string (a decoded !!binary too) is itself; anything else is its text.
  auto keyText = [&] { return value->isString() ? value->asString() : std::string(text); };
  if (anchor != nullptr) {
    if (auto remembered = remember(tokenText(anchor), *value, keyText(), 0, position); !remembered) return remembered;
  }
  if (isKey) return acceptKey(keyText(), plain && tag.empty() && text == "<<", position);
  return deliver(std::move(*value), 0);
}

Result<void> YamlTreeBuilder::alias(fy_event* event) {
  std::string_view name = tokenText(event->alias.anchor);
  YamlPosition position = positionOf(fy_event_start_mark(event));
  auto found = anchors_.find(std::string(name));
  if (found == anchors_.end()) {
    return std::unexpected(yamlErrorAt(position, "unknown anchor '" + std::string(name) + "' referenced"));
  }
  const Anchor& anchor = found->second;
  if (expectingKey()) {
    if (!anchor.value.isScalar()) {
      return std::unexpected(yamlErrorAt(position, "a list or map cannot be a mapping key"));
    }
    return acceptKey(anchor.keyText, false, position);
  }
  if (stack_.size() + anchor.depth > limits_.maxDepth) {
    return std::unexpected(tooDeep(position));
  }
  if (auto spent = spend(anchor.bytes, position); !spent) return spent;
  return deliver(Value(anchor.value), anchor.depth);
}

Result<void> YamlTreeBuilder::startCollection(fy_event* event, bool isMap) {
  YamlPosition position = positionOf(fy_event_start_mark(event));
  if (expectingKey()) return std::unexpected(yamlErrorAt(position, "a list or map cannot be a mapping key"));
  if (stack_.size() >= limits_.maxDepth) {
    return std::unexpected(tooDeep(position));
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

Result<void> YamlTreeBuilder::endCollection(fy_event* event) {
  YamlPosition position = positionOf(fy_event_start_mark(event));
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

Result<void> YamlTreeBuilder::acceptKey(std::string key, bool isMerge, YamlPosition position) {
  Frame& frame = stack_.back();
  frame.pendingKey = std::move(key);
  frame.pendingIsMerge = isMerge;
  frame.pendingKeyLine = position.line;
  frame.awaitingValue = true;
  return {};
}

Result<void> YamlTreeBuilder::deliver(Value&& value, std::size_t depth) {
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

Result<void> YamlTreeBuilder::insertEntry(Frame& frame, Value&& value) {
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
    return std::unexpected(yamlErrorAt(
        {frame.pendingKeyLine, 0}, "mapping key \"" + key + "\" already defined at line " + std::to_string(firstLine)));
  }
  keyLines_.push_back(frame.pendingKeyLine);
  map.appendUnchecked(std::move(key), std::move(value));
  return {};
}

Result<void> YamlTreeBuilder::recordMerge(Frame& frame, Value&& value) {
  if (frame.merge) {
    return std::unexpected(yamlErrorAt(
        {frame.pendingKeyLine, 0}, "mapping key \"<<\" already defined at line " + std::to_string(frame.merge->line)));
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
        yamlErrorAt({frame.pendingKeyLine, 0}, "map merge requires map or sequence of maps as the value"));
  }
  frame.merge = std::move(record);
  return {};
}

// Keys written in the map win over merged ones; among the merged maps the
// first that has a key wins. Merged keys take the place of the "<<" entry.
void YamlTreeBuilder::applyMerge(Frame& frame) {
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

Result<void> YamlTreeBuilder::remember(std::string_view name, const Value& value, std::string keyText,
                                       std::size_t depth, YamlPosition position) {
  Anchor anchor{value, std::move(keyText), depth, estimateBytes(value)};
  if (auto spent = spend(anchor.bytes, position); !spent) return spent;
  anchors_.insert_or_assign(std::string(name), std::move(anchor));
  return {};
}

Result<void> YamlTreeBuilder::spend(std::size_t bytes, YamlPosition position) {
  aliasBytes_ += bytes;
  if (aliasBytes_ > limits_.maxAliasBytes) {
    return std::unexpected(yamlErrorAt(position, "anchors and aliases expand beyond the limit of " +
                                                     std::to_string(limits_.maxAliasBytes) + " bytes"));
  }
  return {};
}

Error YamlTreeBuilder::tooDeep(YamlPosition position) const {
  return yamlErrorAt(position, "nesting deeper than " + std::to_string(limits_.maxDepth) + " levels");
}

}  // namespace base
