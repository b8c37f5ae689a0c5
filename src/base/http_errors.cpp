#include "base/http_errors.h"

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <span>

namespace base::http::detail {

namespace {

using TextFor = std::string (*)(const TransferFailure&);

bool detailHas(const TransferFailure& f, const char* fragment) {
  return f.detail.find(fragment) != std::string::npos;
}

// Go prints system errors in lower case ("connection refused").
std::string errnoText(int value) {
  std::string text = std::strerror(value);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string dialTarget(const TransferFailure& f) {
  if (f.viaProxy) return joinHostPort(f.proxyHost, f.proxyPort);
  return f.remoteAddress.empty() ? joinHostPort(f.host, f.port) : f.remoteAddress;
}

std::string proxyPrefix(const TransferFailure& f) { return f.viaProxy ? "proxyconnect tcp: " : ""; }

std::string connectionPair(const TransferFailure& f) {
  if (f.localAddress.empty() || f.remoteAddress.empty()) return dialTarget(f);
  return f.localAddress + "->" + f.remoteAddress;
}

std::string lookupFailed(const TransferFailure& f) {
  return fmt::format("dial tcp: lookup {}: no such host", f.host);
}

std::string proxyLookupFailed(const TransferFailure& f) {
  return fmt::format("proxyconnect tcp: dial tcp: lookup {}: no such host", f.proxyHost);
}

std::string connectFailed(const TransferFailure& f) {
  std::string reason = f.osErrno != 0 ? errnoText(f.osErrno) : "connection refused";
  return fmt::format("{}dial tcp {}: connect: {}", proxyPrefix(f), dialTarget(f), reason);
}

std::string timedOut(const TransferFailure& f) {
  switch (f.timeoutPhase) {
    case TimeoutPhase::Connect:
      if (f.tcpConnected && f.scheme == "https") return "net/http: TLS handshake timeout";
      return fmt::format("{}dial tcp {}: i/o timeout", proxyPrefix(f), dialTarget(f));
    case TimeoutPhase::AwaitingHeaders:
      return "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
    case TimeoutPhase::ReadingBody:
      return "context deadline exceeded (Client.Timeout or context cancellation while reading body)";
  }
  return "context deadline exceeded";
}

std::string nothingReceived(const TransferFailure&) { return "EOF"; }

std::string bodyCutShort(const TransferFailure&) { return "unexpected EOF"; }

std::string receiveFailed(const TransferFailure& f) {
  if (f.proxyConnectStatus >= 300) {
    return fmt::format("proxyconnect tcp: proxy refused CONNECT with HTTP {}", f.proxyConnectStatus);
  }
  if (f.osErrno == 0) return "unexpected EOF";
  return fmt::format("read tcp {}: read: {}", connectionPair(f), errnoText(f.osErrno));
}

std::string sendFailed(const TransferFailure& f) {
  if (f.osErrno == 0) return "write: " + f.detail;
  return fmt::format("write tcp {}: write: {}", connectionPair(f), errnoText(f.osErrno));
}

std::string certificateRejected(const TransferFailure& f) {
  std::string reason;
  if (detailHas(f, "self-signed") || detailHas(f, "self signed") || detailHas(f, "local issuer") ||
      detailHas(f, "unable to get issuer")) {
    reason = "x509: certificate signed by unknown authority";
  } else if (detailHas(f, "expired") || detailHas(f, "not yet valid")) {
    reason = "x509: certificate has expired or is not yet valid";
  } else if (detailHas(f, "host name") || detailHas(f, "subject name")) {
    reason = fmt::format("x509: certificate is not valid for {}", f.host);
  } else {
    reason = "x509: " + f.detail;
  }
  return "tls: failed to verify certificate: " + reason;
}

std::string handshakeFailed(const TransferFailure& f) {
  if (f.osErrno == ECONNRESET) return receiveFailed(f);
  if (detailHas(f, "wrong version number") || detailHas(f, "packet length too long")) {
    return "tls: first record does not look like a TLS handshake";
  }
  if (detailHas(f, "unexpected eof") || detailHas(f, "SSL_ERROR_SYSCALL")) return "EOF";
  if (detailHas(f, "alert")) return "remote error: tls: " + f.detail;
  return "tls: handshake failure: " + f.detail;
}

std::string tlsProblem(const TransferFailure& f) { return "tls: " + f.detail; }

std::string rootsUnavailable(const TransferFailure& f) {
  return "x509: failed to load system roots: " + f.detail;
}

std::string unsupportedScheme(const TransferFailure& f) {
  return fmt::format("unsupported protocol scheme \"{}\"", f.scheme);
}

std::string malformedAnswer(const TransferFailure& f) {
  return "net/http: HTTP/1.x transport connection broken: malformed HTTP response: " + f.detail;
}

std::string http2Failed(const TransferFailure& f) { return "http2: " + f.detail; }

std::string decodingFailed(const TransferFailure& f) {
  std::string encoding = f.contentEncoding.empty() ? "content" : f.contentEncoding;
  return fmt::format("{}: invalid compressed body: {}", encoding, f.detail);
}

std::string writeStopped(const TransferFailure& f) {
  if (f.bodyTooLarge) return fmt::format("http: response body too large (limit {} bytes)", f.bodyLimit);
  return "write: " + f.detail;
}

std::string proxyFailed(const TransferFailure& f) { return "proxyconnect tcp: " + f.detail; }

std::string canceled(const TransferFailure&) { return "context canceled"; }

struct Mapping {
  CURLcode code;
  TextFor text;
};

// libcurl code → Go-shaped text (ADDR = peer ip:port, L->R = local->remote):
//   COULDNT_RESOLVE_HOST   dial tcp: lookup HOST: no such host
//   COULDNT_RESOLVE_PROXY  proxyconnect tcp: dial tcp: lookup PROXY: no such host
//   COULDNT_CONNECT        [proxyconnect tcp: ]dial tcp ADDR: connect: connection refused (errno text)
//   OPERATION_TIMEDOUT     connect limit: [proxyconnect tcp: ]dial tcp ADDR: i/o timeout,
//                            or net/http: TLS handshake timeout;
//                          overall limit: context deadline exceeded (Client.Timeout exceeded
//                            while awaiting headers | or context cancellation while reading body)
//   GOT_NOTHING            EOF
//   PARTIAL_FILE           unexpected EOF
//   RECV_ERROR             read tcp L->R: read: connection reset by peer (errno text), else
//                          unexpected EOF; a refused proxy CONNECT names its status
//   SEND_ERROR             write tcp L->R: write: broken pipe (errno text)
//   PEER_FAILED_VERIFICATION  tls: failed to verify certificate: x509: ...
//   SSL_CONNECT_ERROR      tls: first record does not look like a TLS handshake | EOF |
//                          remote error: tls: ... | tls: handshake failure: ...
//   SSL_CACERT_BADFILE     x509: failed to load system roots: ...
//   other SSL codes        tls: ...
//   UNSUPPORTED_PROTOCOL   unsupported protocol scheme "SCHEME"
//   WEIRD_SERVER_REPLY     net/http: HTTP/1.x transport connection broken: malformed HTTP response: ...
//   HTTP2, HTTP2_STREAM    http2: ...
//   BAD_CONTENT_ENCODING   ENCODING: invalid compressed body: ...
//   WRITE_ERROR            http: response body too large (limit N bytes)
//   PROXY                  proxyconnect tcp: ...
//   ABORTED_BY_CALLBACK    context canceled (the caller's stop request)
//   anything else          libcurl's own description and detail
constexpr Mapping kMappings[] = {
    {CURLE_COULDNT_RESOLVE_HOST, lookupFailed},
    {CURLE_COULDNT_RESOLVE_PROXY, proxyLookupFailed},
    {CURLE_COULDNT_CONNECT, connectFailed},
    {CURLE_OPERATION_TIMEDOUT, timedOut},
    {CURLE_GOT_NOTHING, nothingReceived},
    {CURLE_PARTIAL_FILE, bodyCutShort},
    {CURLE_RECV_ERROR, receiveFailed},
    {CURLE_SEND_ERROR, sendFailed},
    {CURLE_PEER_FAILED_VERIFICATION, certificateRejected},
    {CURLE_SSL_CONNECT_ERROR, handshakeFailed},
    {CURLE_SSL_CACERT_BADFILE, rootsUnavailable},
    {CURLE_SSL_CERTPROBLEM, tlsProblem},
    {CURLE_SSL_CIPHER, tlsProblem},
    {CURLE_SSL_ISSUER_ERROR, tlsProblem},
    {CURLE_SSL_INVALIDCERTSTATUS, tlsProblem},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, tlsProblem},
    {CURLE_UNSUPPORTED_PROTOCOL, unsupportedScheme},
    {CURLE_WEIRD_SERVER_REPLY, malformedAnswer},
    {CURLE_HTTP2, http2Failed},
    {CURLE_HTTP2_STREAM, http2Failed},
    {CURLE_BAD_CONTENT_ENCODING, decodingFailed},
    {CURLE_WRITE_ERROR, writeStopped},
    {CURLE_PROXY, proxyFailed},
    {CURLE_ABORTED_BY_CALLBACK, canceled},
};

std::string fallbackText(const TransferFailure& f) {
  std::string text = curl_easy_strerror(f.code);
  if (!f.detail.empty() && f.detail != text) text += ": " + f.detail;
  return text;
}

}  // namespace

std::string joinHostPort(const std::string& host, int port) {
  if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

Error transferError(const TransferFailure& failure) {
  for (const auto& mapping : std::span(kMappings)) {
    if (mapping.code == failure.code) return Error(mapping.text(failure), failure.osErrno);
  }
  return Error(fallbackText(failure), failure.osErrno);
}

}  // namespace base::http::detail
