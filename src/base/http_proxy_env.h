#pragma once
// Proxy choice from the process environment, following Go's
// http.ProxyFromEnvironment: HTTP_PROXY/http_proxy for http URLs,
// HTTPS_PROXY/https_proxy for https URLs (upper case wins), NO_PROXY/no_proxy
// for exceptions, and never a proxy for localhost or a loopback address.
// ALL_PROXY is not consulted (Go does not either).

#include <string>
#include <string_view>

#include "base/error.h"

namespace base::http {

struct ProxyEnvironment {
  std::string httpProxy;
  std::string httpsProxy;
  std::string noProxy;

  static ProxyEnvironment fromProcess();
};

// The proxy URL for a request to scheme://host:port, in libcurl's spelling
// (a bare "host:port" gets "http://", Go's "socks5" becomes "socks5h" since
// Go lets the proxy resolve names). "" means a direct connection. `host` is
// the URL's host without brackets; `port` is explicit or the scheme's default.
Result<std::string> proxyFor(const ProxyEnvironment& environment, std::string_view scheme,
                             std::string_view host, int port);

// Whether NO_PROXY (and the loopback rule) sends host:port direct.
bool bypassesProxy(std::string_view noProxy, std::string_view host, int port);

}  // namespace base::http
