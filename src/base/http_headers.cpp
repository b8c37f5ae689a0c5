#include "base/http_headers.h"

#include <algorithm>
#include <cctype>

namespace base::http {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool isTokenChar(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

void Headers::add(std::string name, std::string value) {
  fields_.push_back({std::move(name), std::move(value)});
}

void Headers::set(std::string name, std::string value) {
  auto first = std::find_if(fields_.begin(), fields_.end(),
                            [&](const HeaderField& field) { return equalsIgnoreCase(field.name, name); });
  if (first == fields_.end()) {
    add(std::move(name), std::move(value));
    return;
  }
  first->name = std::move(name);
  first->value = std::move(value);
  auto nameOfFirst = first->name;
  auto rest = std::remove_if(first + 1, fields_.end(),
                             [&](const HeaderField& field) { return equalsIgnoreCase(field.name, nameOfFirst); });
  fields_.erase(rest, fields_.end());
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const HeaderField& field) { return equalsIgnoreCase(field.name, name); });
}

bool Headers::has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const HeaderField& field) { return equalsIgnoreCase(field.name, name); });
}

std::string Headers::get(std::string_view name) const {
  for (const auto& field : fields_) {
    if (equalsIgnoreCase(field.name, name)) return field.value;
  }
  return {};
}

std::vector<std::string> Headers::values(std::string_view name) const {
  std::vector<std::string> found;
  for (const auto& field : fields_) {
    if (equalsIgnoreCase(field.name, name)) found.push_back(field.value);
  }
  return found;
}

bool isValidHeaderName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), isTokenChar);
}

std::string canonicalHeaderKey(std::string_view name) {
  std::string key(name);
  if (!isValidHeaderName(name)) return key;
  bool startOfWord = true;
  for (char& c : key) {
    c = startOfWord ? upper(c) : lower(c);
    startOfWord = c == '-';
  }
  return key;
}

}  // namespace base::http
