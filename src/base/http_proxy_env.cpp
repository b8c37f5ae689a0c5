#include "base/http_proxy_env.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace base::http {

namespace {

std::string environmentValue(const char* upperName, const char* lowerName) {
  for (const char* name : {upperName, lowerName}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::string lowerTrimmed(std::string_view text) {
  auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t");
  std::string result(text.substr(begin, end - begin + 1));
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// An IPv4 or IPv6 address as 16 bytes (IPv4 mapped into ::ffff:0:0/96).
struct IpAddress {
  std::array<unsigned char, 16> bytes{};
  bool isV4 = false;
};

std::optional<IpAddress> parseIp(std::string_view text) {
  std::string copy(text);
  IpAddress address;
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    address.isV4 = true;
    address.bytes[10] = address.bytes[11] = 0xff;
    std::copy_n(reinterpret_cast<const unsigned char*>(&v4), 4, address.bytes.begin() + 12);
    return address;
  }
  if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) return address;
  return std::nullopt;
}

bool isLoopback(const IpAddress& ip) {
  static const std::array<unsigned char, 16> v6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  bool mappedV4 = std::all_of(ip.bytes.begin(), ip.bytes.begin() + 10, [](auto b) { return b == 0; }) &&
                  ip.bytes[10] == 0xff && ip.bytes[11] == 0xff;
  return ip.bytes == v6Loopback || (mappedV4 && ip.bytes[12] == 127);
}

bool prefixMatches(const IpAddress& network, int prefixBits, const IpAddress& ip) {
  for (int bit = 0; bit < prefixBits; ++bit) {
    int mask = 0x80 >> (bit % 8);
    if ((network.bytes[bit / 8] & mask) != (ip.bytes[bit / 8] & mask)) return false;
  }
  return true;
}

// "10.0.0.0/8" or "fd00::/8"; nullopt when `entry` is not a CIDR block.
std::optional<bool> cidrContains(std::string_view entry, const std::optional<IpAddress>& ip) {
  auto slash = entry.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto network = parseIp(entry.substr(0, slash));
  auto bitsText = std::string(entry.substr(slash + 1));
  if (!network || bitsText.empty() || !std::all_of(bitsText.begin(), bitsText.end(), ::isdigit)) {
    return std::nullopt;
  }
  int bits = std::stoi(bitsText);
  int maxBits = network->isV4 ? 32 : 128;
  if (bits > maxBits) return std::nullopt;
  if (!ip || ip->isV4 != network->isV4) return false;
  return prefixMatches(*network, bits + (network->isV4 ? 96 : 0), *ip);
}

// Splits "host:port" / "[v6]:port" / "host"; port "" when absent.
std::pair<std::string, std::string> splitEntry(const std::string& entry) {
  if (entry.starts_with('[')) {
    auto close = entry.find(']');
    if (close == std::string::npos) return {entry, ""};
    auto rest = entry.substr(close + 1);
    return {entry.substr(1, close - 1), rest.starts_with(':') ? rest.substr(1) : ""};
  }
  auto colon = entry.rfind(':');
  if (colon == std::string::npos || entry.find(':') != colon) return {entry, ""};  // bare IPv6 has many
  return {entry.substr(0, colon), entry.substr(colon + 1)};
}

bool entryMatches(const std::string& entry, const std::string& host, const std::string& port,
                  const std::optional<IpAddress>& hostIp) {
  if (auto inBlock = cidrContains(entry, hostIp)) return *inBlock;
  auto [entryHost, entryPort] = splitEntry(entry);
  if (entryHost.empty()) return false;
  bool portMatches = entryPort.empty() || entryPort == port;
  if (auto entryIp = parseIp(entryHost)) return hostIp && hostIp->bytes == entryIp->bytes && portMatches;
  // "example.com" also covers its subdomains; ".example.com" and
  // "*.example.com" cover only the subdomains.
  bool coversItself = true;
  if (entryHost.starts_with("*.")) entryHost.erase(0, 1);
  if (entryHost.starts_with('.')) {
    coversItself = false;
  } else {
    entryHost.insert(0, ".");
  }
  bool hostMatches = host.ends_with(entryHost) || (coversItself && host == entryHost.substr(1));
  return hostMatches && portMatches;
}

Result<std::string> normaliseProxyUrl(const std::string& value) {
  auto separator = value.find("://");
  if (separator == std::string::npos) return "http://" + value;
  auto scheme = lowerTrimmed(value.substr(0, separator));
  if (scheme == "http" || scheme == "https" || scheme == "socks5h") return value;
  if (scheme == "socks5") return "socks5h" + value.substr(separator);
  return fail("invalid proxy address \"" + value + "\": unsupported proxy scheme \"" + scheme + "\"");
}

}  // namespace

ProxyEnvironment ProxyEnvironment::fromProcess() {
  return {environmentValue("HTTP_PROXY", "http_proxy"), environmentValue("HTTPS_PROXY", "https_proxy"),
          environmentValue("NO_PROXY", "no_proxy")};
}

bool bypassesProxy(std::string_view noProxy, std::string_view rawHost, int port) {
  auto host = lowerTrimmed(rawHost);
  auto hostIp = parseIp(host);
  if (host == "localhost" || (hostIp && isLoopback(*hostIp))) return true;
  auto portText = std::to_string(port);
  std::string_view rest = noProxy;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    auto entry = lowerTrimmed(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entryMatches(entry, host, portText, hostIp)) return true;
  }
  return false;
}

Result<std::string> proxyFor(const ProxyEnvironment& environment, std::string_view scheme,
                             std::string_view host, int port) {
  const std::string& configured = scheme == "https" ? environment.httpsProxy : environment.httpProxy;
  if (configured.empty() || bypassesProxy(environment.noProxy, host, port)) return std::string();
  return normaliseProxyUrl(configured);
}

}  // namespace base::http
