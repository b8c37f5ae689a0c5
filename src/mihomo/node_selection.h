#pragma once
// Putting the user's chosen node into a configuration's proxy groups.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/value.h"

namespace mihomo {

// Global mode: every group holds only the node, and "proxies" only its
// entry. `node` is a descriptor mapping with "name" and/or "tag".
base::Result<void> selectNode(base::Map& config, const base::Value& node);

// Rule mode: every group holds only the node, except groups of type "smart",
// which keep their members with the node moved to the front.
base::Result<void> forceNodeInGroups(base::Map& config, std::string_view name);

// Moves the node to the front of each named smart group.
void prioritizeNodeInSmartGroups(base::Map& config, const std::vector<std::string>& groupNames, std::string_view name);

// The list with the first text entry equal to `name` moved to the front, or
// `name` put in front when there is none. Later copies stay where they are.
base::List ensureNodeAtFront(base::List members, std::string_view name);

}  // namespace mihomo
