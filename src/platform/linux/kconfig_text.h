#pragma once
// KDE's configuration files (KConfig's INI dialect) read and edited as text,
// so that an edit keeps every line it does not change: other groups, other
// keys, comments and the order of lines.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using KConfigEntries = std::vector<std::pair<std::string, std::string>>;

// The value of `key` in `group`, unescaped; the last entry wins, as in KConfig.
std::optional<std::string> readKConfigEntry(std::string_view text, std::string_view group, std::string_view key);

// `text` with each key of `entries` set in `group`: replaced where present,
// added at the end of the group where not; the group is appended when missing.
std::string setKConfigEntries(std::string_view text, std::string_view group, const KConfigEntries& entries);

}  // namespace platform
