#pragma once
// App's bound methods, as the page calls them (package main, type App).

#include <array>
#include <string_view>

#include "client/app.h"
#include "client/bridge/method_registry.h"

namespace client::bridge {

// Every name the page may ever call; nothing else is reachable through the
// bridge (no generic call, no file or process access).
inline constexpr std::array<std::string_view, 30> kBoundMethodNames{
    "Login",         "Logout",           "GetNodes",         "GetUserConfig",       "Connect",
    "Disconnect",    "RestartCore",      "SwitchMode",       "GetStatus",           "GetRuleFile",
    "SetRuleFile",   "GetTUNConfig",     "SetTUNConfig",     "CheckTunPermissions", "GrantTunPermissions",
    "SetupFirewall", "RestartAsAdmin",   "TryInstallService", "PingIP",             "TestNodeTCPing",
    "TestNodeRealConnect", "HTTPProxy",  "GetOSSConfig",     "GetOfficialAppsConfig", "GetVersion",
    "GetPlatform",   "ShowWindow",       "Quit",
    // Beyond the page's first set: the "allow LAN connections" and "start at
    // login" switches.
    "SetAllowLAN",   "SetStartAtLogin"};

// Registers the methods `app` implements; `app` must outlive the registry's use.
void registerAppMethods(MethodRegistry& registry, App& app);

}  // namespace client::bridge
