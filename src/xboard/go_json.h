#pragma once
// Reads JSON objects into records the way Go's encoding/json does, because
// the panel's answers are defined by that behaviour: keys match exactly or
// else ignoring case, unknown keys are ignored, null leaves a field as it is,
// and a value of the wrong type is an error worded like Go's
// ("json: cannot unmarshal string into Go struct field SubscribeInfo.plan_id
// of type int"). The first such error is kept; later fields are still read.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace xboard::gojson {

class ObjectReader {
 public:
  // `goType` names the record in errors ("xboard.SubscribeInfo"); `fieldPath`
  // is the path of this object inside the outer record ("SubscribeInfo" at
  // the top, "SubscribeInfo.plan" for a nested record).
  ObjectReader(const nlohmann::json& value, std::string goType, std::string fieldPath);

  // False when the value is null: the record stays as it was.
  bool present() const { return object_ != nullptr; }

  void text(std::string_view key, std::string& out);
  void integer(std::string_view key, std::int64_t& out, std::string_view goType = "int64");
  void optionalInteger(std::string_view key, std::optional<std::int64_t>& out);
  void boolean(std::string_view key, bool& out);
  // Any JSON value, kept as it is (Go's interface{}).
  void any(std::string_view key, nlohmann::json& out);
  // The value under `key` for a nested record, or nullptr when missing or null.
  const nlohmann::json* nested(std::string_view key) const;
  std::string fieldPath(std::string_view key) const;

  // Records an error found while reading a nested record.
  void adopt(const base::Result<void>& nestedResult);
  base::Result<void> result() const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  void typeError(const nlohmann::json& value, std::string_view key, std::string_view goType);

  const nlohmann::json* object_ = nullptr;
  std::string fieldPath_;
  std::optional<base::Error> error_;
};

// "string", "number", "bool", "array" or "object", as Go names JSON values.
std::string jsonKindName(const nlohmann::json& value);

// Go's UnmarshalTypeError text for a value that is not an object where a
// record was expected ("json: cannot unmarshal array into Go value of type
// xboard.LoginResponse").
base::Error valueTypeError(const nlohmann::json& value, std::string_view goType);

// Parses a whole body as one JSON value; the error reads like Go's
// ("unexpected end of JSON input", "invalid character ...").
base::Result<nlohmann::json> parseJson(std::string_view text);

}  // namespace xboard::gojson
