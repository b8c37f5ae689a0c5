#include "client/bridge/listen_address.h"

#include <boost/asio/ip/address.hpp>
#include <fmt/format.h>

#include <charconv>

namespace client::bridge {
namespace {

base::Result<std::uint16_t> parsePort(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) {
    return base::fail(fmt::format("invalid port \"{}\"", std::string(text)));
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

base::Result<ListenAddress> parseListenAddress(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return base::fail(fmt::format("listen address \"{}\" lacks :PORT", std::string(text)));
  std::string host(text.substr(0, colon));
  auto port = parsePort(text.substr(colon + 1));
  if (!port) return std::unexpected(port.error());
  if (host == "localhost") host = "127.0.0.1";
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(host, error);
  if (error) return base::fail(fmt::format("listen host \"{}\" is not an IP address", host));
  if (!address.is_loopback()) return base::fail(fmt::format("listen host {} is not a loopback address", host));
  return ListenAddress{.host = address.to_string(), .port = *port};
}

std::string authorityOf(const ListenAddress& address) {
  if (address.host.find(':') != std::string::npos) return fmt::format("[{}]:{}", address.host, address.port);
  return fmt::format("{}:{}", address.host, address.port);
}

}  // namespace client::bridge
