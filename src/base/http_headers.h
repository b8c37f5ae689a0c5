#pragma once
// HTTP header fields in the order they were added or received. Names keep
// their spelling; every lookup ignores case, as HTTP field names do.

#include <string>
#include <string_view>
#include <vector>

namespace base::http {

struct HeaderField {
  std::string name;
  std::string value;
};

class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<HeaderField> fields) : fields_(fields) {}

  // Appends a field; an earlier field of the same name stays.
  void add(std::string name, std::string value);
  // Replaces every field of this name by one field at the place of the first.
  void set(std::string name, std::string value);
  void remove(std::string_view name);

  bool has(std::string_view name) const;
  // The first value of the field, or "" when there is none.
  std::string get(std::string_view name) const;
  std::vector<std::string> values(std::string_view name) const;

  const std::vector<HeaderField>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  std::size_t size() const { return fields_.size(); }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  std::vector<HeaderField> fields_;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// The canonical form of a field name: the first letter and every letter after
// a hyphen upper-case, the rest lower-case ("content-type" -> "Content-Type").
// A name holding a space or another byte that is not a token character is
// given back unchanged.
std::string canonicalHeaderKey(std::string_view name);

// Whether `name` is a valid field name (an RFC 9110 token).
bool isValidHeaderName(std::string_view name);

}  // namespace base::http
