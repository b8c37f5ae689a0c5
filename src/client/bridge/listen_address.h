#pragma once
// Where the bridge listens: a loopback address and a port (0 = chosen by the
// system). The page and its bridge are for this machine only, so an address
// that other machines could reach is refused.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace client::bridge {

struct ListenAddress {
  std::string host = "127.0.0.1";  // an IPv4 loopback address or "::1"
  std::uint16_t port = 0;
};

// "HOST:PORT" as given to --listen: HOST is an IPv4 loopback address,
// "localhost" (taken as 127.0.0.1) or "[::1]"; PORT is 0..65535.
base::Result<ListenAddress> parseListenAddress(std::string_view text);

// "127.0.0.1:8080" or "[::1]:8080": the Host header a browser sends.
std::string authorityOf(const ListenAddress& address);

}  // namespace client::bridge
