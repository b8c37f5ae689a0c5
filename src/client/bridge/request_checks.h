#pragma once
// Who may talk to the bridge: only the page this server handed out. A request
// whose Host is not our own loopback address (DNS rebinding), or whose Origin
// or Referer is another site (cross-site requests, including WebSocket
// upgrades), is refused before anything else is looked at.

#include <optional>
#include <string_view>

namespace client::bridge {

// The WebSocket subprotocol the page offers and the server selects; the
// token travels as a second offered subprotocol "bridge-token.<hex>".
inline constexpr std::string_view kBridgeSubprotocol = "korvath-bridge";
inline constexpr std::string_view kTokenSubprotocolPrefix = "bridge-token.";

struct RequestSource {
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> referer;
};

// `authority` is "127.0.0.1:PORT", `origin` "http://127.0.0.1:PORT". Host is
// required; Origin and Referer may be absent (tools send neither).
bool comesFromOwnPage(const RequestSource& source, std::string_view authority, std::string_view origin);

// The token offered in a Sec-WebSocket-Protocol header, if any.
std::optional<std::string_view> tokenFromSubprotocols(std::string_view header);

// The path of a request target, without its query.
std::string_view pathOf(std::string_view target);

}  // namespace client::bridge
