#pragma once
// Texts for failed transfers, worded like Go's net/http so that callers can
// recognise outcomes by the markers in them ("connection refused", "timeout",
// "deadline exceeded", "EOF", "connection reset", "no such host", "tls: ",
// "x509: "). Internal to the HTTP client.

#include <curl/curl.h>

#include <cstddef>
#include <string>

#include "base/error.h"

namespace base::http::detail {

enum class TimeoutPhase {
  Connect,         // the connect limit passed before the connection stood
  AwaitingHeaders, // the overall limit passed before the answer's head arrived
  ReadingBody,     // the overall limit passed while the body was read
};

// What is known about one failed exchange.
struct TransferFailure {
  CURLcode code = CURLE_OK;
  std::string detail;   // libcurl's error buffer
  int osErrno = 0;
  std::string scheme;   // of the request URL
  std::string host;     // of the request URL, without brackets
  int port = 0;
  bool viaProxy = false;
  std::string proxyHost;
  int proxyPort = 0;
  std::string remoteAddress;  // "ip:port" of the peer when libcurl knew it
  std::string localAddress;
  bool tcpConnected = false;
  TimeoutPhase timeoutPhase = TimeoutPhase::AwaitingHeaders;
  long proxyConnectStatus = 0;  // status of the proxy's CONNECT answer, 0 when none
  std::string contentEncoding;  // of the answer, for decoding failures
  bool bodyTooLarge = false;
  std::size_t bodyLimit = 0;
};

// The transport error for a failure (without the `Get "URL": ` prefix, which
// the client adds); errno, when there is one, becomes the system code.
Error transferError(const TransferFailure& failure);

// "host:port", with brackets around an IPv6 host.
std::string joinHostPort(const std::string& host, int port);

}  // namespace base::http::detail
