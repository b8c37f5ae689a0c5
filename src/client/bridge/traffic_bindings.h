#pragma once
// The live traffic figure for the page, beside App's bound methods:
// GetTrafficRate (no argument) → {"success":true,"up":N,"down":N} in bytes
// per second, or {"success":false,"message":"..."}. It reads one fixed
// endpoint of the core's controller; the page gets no other access to it.

#include <array>
#include <string_view>

#include "client/app.h"
#include "client/bridge/method_registry.h"

namespace client::bridge {

inline constexpr std::array<std::string_view, 1> kTrafficMethodNames{"GetTrafficRate"};

// `app` must outlive the registry's use.
void registerTrafficMethods(MethodRegistry& registry, App& app);

}  // namespace client::bridge
