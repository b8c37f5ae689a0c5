#pragma once
// The shell's own window calls for the page, beside App's bound methods:
// WindowShow, WindowHide and WindowSetSize {"width","height"}.

#include <array>
#include <string_view>

#include "client/app.h"
#include "client/bridge/method_registry.h"

namespace client::bridge {

inline constexpr std::array<std::string_view, 3> kWindowMethodNames{"WindowShow", "WindowHide", "WindowSetSize"};

// Registers the window calls on `app`'s window shell; before the shell has
// started they do nothing.
void registerWindowMethods(MethodRegistry& registry, App& app);

}  // namespace client::bridge
