// parseYaml: libfyaml's event parser feeding the tree builder, with
// diagnostics collected instead of printed.

#include <libfyaml.h>

#include <memory>
#include <string>

#include "base/yaml.h"
#include "base/yaml_input_check.h"
#include "base/yaml_tree_builder.h"

namespace base {

namespace {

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
      return yamlErrorAt({error->line, error->column}, error->msg);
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
  YamlTreeBuilder builder(text, limits);
  // Only the first document counts, as with yaml.v3's Unmarshal.
  while (fy_event* event = stream.next()) {
    fy_event_type type = event->type;
    auto handled = builder.handle(event);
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
