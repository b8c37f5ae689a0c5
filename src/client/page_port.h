#pragma once
// The loopback port of the window's last start, kept in the configuration
// directory: the page's local storage (language, theme, favourites) belongs
// to its origin, so the window asks for the same port at its next start.

#include <cstdint>
#include <string>

namespace client {

inline constexpr const char* kPagePortFile = "page-port";

// The remembered port; 0 when there is none or the file does not hold a
// port (which is logged).
std::uint16_t loadPagePort(const std::string& configDir);

// Replaces the remembered port; a failure is logged, never fatal.
void rememberPagePort(const std::string& configDir, std::uint16_t port);

}  // namespace client
