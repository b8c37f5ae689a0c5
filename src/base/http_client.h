#pragma once
// HTTP client on libcurl that behaves like Go's net/http client:
//  - headers go out as given, in order; nothing is added besides Host,
//    Content-Length and (when transparent decoding is on) Accept-Encoding;
//    there is no default Accept or User-Agent;
//  - redirects are followed up to 10 times (301/302/303 turn into GET without
//    body, 307/308 keep method and body; Authorization and Cookie are dropped
//    when the host changes to one that is not a subdomain);
//  - any HTTP status is a successful exchange; only transport failures are
//    errors, worded like Go's: `Get "URL": dial tcp 127.0.0.1:1: connect:
//    connection refused`, `Post "URL": context deadline exceeded
//    (Client.Timeout exceeded while awaiting headers)`, `... EOF`,
//    `... connection reset by peer`, `... no such host`, `... tls: ...`,
//    `... x509: ...`. The part after `Method "URL": ` is the error's cause.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/http_headers.h"

namespace base::http {

struct Request {
  std::string method = "GET";  // "" means GET
  std::string url;
  // Sent in this order. Host, Content-Length, Transfer-Encoding and Trailer
  // are set by the client and ignored here (as Go does). An empty value is
  // sent as an empty field.
  Headers headers;
  // Sent when not empty. POST, PUT and PATCH without a body send
  // "Content-Length: 0"; other methods send no length.
  std::string body;
};

struct Response {
  int status = 0;
  Headers headers;    // of the final answer, as received (see transparentEncodings)
  std::string body;   // whole, decoded when the client decoded it
  std::string url;    // the URL that answered, after redirects
  // Only with ClientOptions::keepCutAnswers: reading the body failed after
  // the head had arrived, and `body` holds what came before. The text is the
  // bare cause as Go's body reader words it ("unexpected EOF", "context
  // deadline exceeded (Client.Timeout or context cancellation while reading
  // body)", "http: response body too large (limit N bytes)").
  std::optional<Error> bodyError;
};

enum class ProxyMode {
  Environment,  // HTTP_PROXY/HTTPS_PROXY/NO_PROXY as Go reads them
  Direct,       // no proxy at all, whatever the environment says
};

struct ClientOptions {
  // Limit for one call: connection, redirects, headers and the whole body.
  // Zero means no limit.
  std::chrono::milliseconds timeout{0};
  // Limit for setting up one connection (TCP, proxy and TLS). Zero means
  // libcurl's default of 300 s (still bounded by `timeout`).
  std::chrono::milliseconds connectTimeout{0};
  ProxyMode proxy = ProxyMode::Environment;
  bool http1Only = false;  // otherwise HTTP/2 is offered to HTTPS servers
  // When a request sets no Accept-Encoding (and no Range, and is not HEAD),
  // this is sent as Accept-Encoding and the answer is decoded; the decoded
  // answer then has no Content-Encoding or Content-Length header. When the
  // request sets Accept-Encoding itself, the body comes back as sent, with
  // its Content-Encoding. Empty: never ask, never decode.
  std::string transparentEncodings = "gzip";
  // Bodies longer than this (after decoding) fail the call with
  // "http: response body too large (limit N bytes)".
  std::size_t maxBodyBytes = 64 * 1024 * 1024;
  // When the final answer's head arrived but its body could not be read
  // whole, give the answer with Response::bodyError set instead of failing
  // the call, so that a caller can treat a failed body read apart from a
  // failed exchange (as Go code that reads resp.Body itself does).
  bool keepCutAnswers = false;
  // For answers that never end, such as a stream of JSON lines: when set,
  // it is asked after each piece of the body has arrived, and true ends the
  // read there. The answer then holds the body received so far and its
  // connection is closed.
  std::function<bool(std::string_view body)> bodyComplete;
  // A stop request ends the call within about a second, in any phase, with
  // the error "context canceled"; a program that quits need not wait out a
  // silent server.
  std::stop_token stop;
};

inline constexpr int kMaxRedirects = 10;

// Reuses its connections across calls; send() may be called from any number
// of threads at once. Server certificates are always verified. The client
// must outlive every call made on it.
class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Result<Response> send(const Request& request) const;
  Result<Response> get(const std::string& url) const;

  const ClientOptions& options() const { return options_; }

 private:
  class Pool;
  ClientOptions options_;
  std::unique_ptr<Pool> pool_;
};

// One call on a fresh connection pool that is closed afterwards.
Result<Response> sendOnce(const Request& request, const ClientOptions& options = {});

// Checks what Go's http.NewRequest checks, so that a caller can tell "the
// request cannot be made" from "sending failed": a valid method token and a
// URL that parses. Errors read like Go's: `net/http: invalid method "A B"`,
// `parse "URL": ...`. send() checks this too, and then, like Go's transport,
// the scheme (`unsupported protocol scheme "ftp"`), the host (`http: no Host
// in request URL`) and the header fields (`net/http: invalid header field
// name "A B"`, `net/http: invalid header field value for "X"`).
Result<void> validateRequest(const Request& request);

// "GET" → "Get", as Go names the operation in its errors.
std::string operationName(std::string_view method);

}  // namespace base::http
