#pragma once
// One request/answer exchange on a libcurl easy handle, with no redirect
// handling: the client above decides what to do with a 3xx. Internal.

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "base/http_headers.h"
#include "base/http_url.h"

namespace base::http::detail {

struct Exchange {
  std::string method;
  std::string url;
  UrlParts target;
  const Headers* headers = nullptr;
  const std::string* body = nullptr;
  bool sendsBody = false;  // also true for an empty body sent with Content-Length: 0
  std::string proxy;       // libcurl proxy URL; "" for a direct connection
};

struct ExchangeLimits {
  std::optional<std::chrono::milliseconds> timeout;  // what is left of the call's limit
  std::chrono::milliseconds connectTimeout{0};
  bool http1Only = false;
  std::string acceptEncoding;  // "" leaves the body as sent
  std::size_t maxBodyBytes = 0;
  bool keepCutAnswers = false;  // see ClientOptions::keepCutAnswers
  const std::function<bool(std::string_view)>* bodyComplete = nullptr;  // see ClientOptions::bodyComplete
  std::stop_token stop;  // see ClientOptions::stop
};

struct Answer {
  int status = 0;
  Headers headers;
  std::string body;
  std::string redirectUrl;  // Location resolved against the request URL; "" without one
  std::optional<Error> bodyError;  // the body stopped short (keepCutAnswers only)
};

// Resets `handle` (its connections stay cached in it) and runs the exchange.
// Errors are the bare transport texts of http_errors.h.
Result<Answer> performExchange(CURL* handle, const Exchange& exchange, const ExchangeLimits& limits);

}  // namespace base::http::detail
