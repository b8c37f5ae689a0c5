#pragma once
// Decoding of the records that the page sends: keys the record does not name
// are ignored, missing or null keys keep their zero value, and a value of the
// wrong JSON type is an error (reported to the page, never a crash).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace client::bridge {

class FieldReader {
 public:
  explicit FieldReader(const nlohmann::json& object, std::string recordName);

  void read(const char* key, std::string& field);
  void read(const char* key, bool& field);
  void read(const char* key, std::int64_t& field);
  void read(const char* key, std::vector<std::string>& field);
  void read(const char* key, std::map<std::string, std::string>& field);

  // The first type error met, if any.
  base::Result<void> result() const;

 private:
  const nlohmann::json* find(const char* key);
  void mismatch(const char* key, const char* expected);

  const nlohmann::json& object_;
  std::string recordName_;
  std::string error_;
};

// An argument record must be a JSON object (or null, meaning all zero).
base::Result<void> expectObject(const nlohmann::json& argument, const std::string& recordName);

// A record of type Record from `json`: `fill(reader, record)` reads its
// fields; the first error (not an object, a value of the wrong type) wins.
template <class Record, class Fill>
base::Result<Record> decodeRecord(const nlohmann::json& json, const char* name, Fill fill) {
  if (auto shape = expectObject(json, name); !shape) return std::unexpected(shape.error());
  Record record;
  FieldReader reader(json, name);
  fill(reader, record);
  if (auto checked = reader.result(); !checked) return std::unexpected(checked.error());
  return record;
}

}  // namespace client::bridge
