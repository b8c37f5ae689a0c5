#pragma once
// File names for downloaded rule files. Names come from subscriptions and
// rule lists, i.e. from outside, so every name that reaches the disk is a
// single plain element inside the rules directory.

#include <string>
#include <string_view>

#include "base/value.h"

namespace rules {

// The text after the last "/" or backslash once trailing ones are dropped
// ("a/b/" -> "b"); "" when nothing is left. Both separators count, since
// subscriptions are written for Windows clients too. A query string stays.
std::string lastPathElement(std::string_view text);

// Replaces \ / : * ? " < > | and the space by "_"; "" becomes "rule".
std::string sanitizeFileName(std::string_view name);

// A single element that stays inside its directory: not empty, not "." or
// "..", no separator and no NUL byte.
bool isSafeFileName(std::string_view name);

// The local file name for a rule provider: the last element of its "path",
// else of its URL, else the sanitised provider name with ".yaml". Candidates
// that are empty, ".", or unsafe (".." and the like) are passed over.
std::string deriveProviderFileName(std::string_view name, const base::Value& provider, std::string_view url);

// `dir` + "/" + `name` without doubling the separator.
std::string joinPath(std::string_view dir, std::string_view name);

// Whether `path`, taken lexically (".." resolved), lies below `dir`.
bool isInsideDirectory(const std::string& path, const std::string& dir);

}  // namespace rules
