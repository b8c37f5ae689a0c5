#include "base/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <vector>

#include "base/http_errors.h"
#include "base/http_proxy_env.h"
#include "base/http_transfer.h"
#include "base/http_url.h"

namespace base::http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void initialiseCurlOnce() {
  static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)initialised;
}

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

Result<EasyHandle> newEasyHandle() {
  initialiseCurlOnce();
  EasyHandle handle(curl_easy_init());
  if (!handle) return fail("net/http: cannot create a libcurl handle");
  return handle;
}

Error callError(std::string_view method, const std::string& url, Error cause) {
  return Error::wrap(operationName(method) + " \"" + detail::redactedUrl(url) + "\": ", std::move(cause));
}

bool isValidHeaderValue(const std::string& value) {
  return std::none_of(value.begin(), value.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

// What Go's transport checks before it sends.
Result<detail::UrlParts> checkSendable(const std::string& url, const Headers& headers) {
  auto target = detail::parseUrl(url);
  if (!target) return std::unexpected(target.error());
  if (target->scheme != "http" && target->scheme != "https") {
    return fail("unsupported protocol scheme \"" + target->scheme + "\"");
  }
  if (target->host.empty()) return fail("http: no Host in request URL");
  for (const auto& field : headers) {
    if (!isValidHeaderName(field.name)) return fail("net/http: invalid header field name \"" + field.name + "\"");
    if (!isValidHeaderValue(field.value)) {
      return fail("net/http: invalid header field value for \"" + field.name + "\"");
    }
  }
  return target;
}

Result<std::string> chooseProxy(const ClientOptions& options, const detail::UrlParts& target) {
  if (options.proxy == ProxyMode::Direct) return std::string();
  return proxyFor(ProxyEnvironment::fromProcess(), target.scheme, target.host, target.port);
}

bool sendsBody(const std::string& method, const std::string& body) {
  return !body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
}

bool isDomainOrSubdomain(const std::string& host, const std::string& parent) {
  return host == parent || host.ends_with("." + parent);
}

// The request state that changes from one redirect to the next.
struct Hop {
  std::string method;
  std::string url;
  Headers headers;
  bool withBody = false;
};

// Go's redirect rules: 301/302/303 continue as GET without a body (HEAD stays
// HEAD), 307/308 repeat method and body; other statuses end the call.
bool followRedirect(int status, Hop& hop) {
  if (status == 301 || status == 302 || status == 303) {
    if (hop.method != "GET" && hop.method != "HEAD") hop.method = "GET";
    hop.withBody = false;
    return true;
  }
  return status == 307 || status == 308;
}

void dropCredentialsLeavingHost(Hop& hop, const std::string& initialHost, const std::string& nextHost) {
  if (isDomainOrSubdomain(nextHost, initialHost)) return;
  for (const char* sensitive : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2"}) {
    hop.headers.remove(sensitive);
  }
}

bool decodesTransparently(const ClientOptions& options, const Hop& hop) {
  return !options.transparentEncodings.empty() && !hop.headers.has("Accept-Encoding") &&
         !hop.headers.has("Range") && hop.method != "HEAD";
}

Response finish(detail::Answer answer, const Hop& hop, bool decoded) {
  auto encoding = answer.headers.get("Content-Encoding");
  if (decoded && !encoding.empty() && !equalsIgnoreCase(encoding, "identity")) {
    answer.headers.remove("Content-Encoding");
    answer.headers.remove("Content-Length");
  }
  return Response{answer.status, std::move(answer.headers), std::move(answer.body), hop.url,
                  std::move(answer.bodyError)};
}

class Call {
 public:
  Call(const Request& request, const ClientOptions& options) : request_(request), options_(options) {
    if (options.timeout.count() > 0) deadline_ = Clock::now() + options.timeout;
  }

  Result<Response> run(CURL* handle) {
    Hop hop{request_.method.empty() ? "GET" : request_.method, request_.url, request_.headers, false};
    hop.withBody = sendsBody(hop.method, request_.body);
    const std::string callMethod = hop.method;  // Go names the call after its first method
    if (auto valid = validateRequest(request_); !valid) return std::unexpected(callError(callMethod, hop.url, valid.error()));
    std::string initialHost;
    for (int redirects = 0;; ++redirects) {
      auto answer = exchange(handle, hop);
      if (!answer) return std::unexpected(callError(callMethod, hop.url, answer.error()));
      if (redirects == 0) initialHost = answer->host;
      Hop next = hop;
      if (answer->answer.redirectUrl.empty() || !followRedirect(answer->answer.status, next)) {
        return finish(std::move(answer->answer), hop, answer->decoded);
      }
      if (redirects == kMaxRedirects) {
        return std::unexpected(callError(callMethod, answer->answer.redirectUrl, Error("stopped after 10 redirects")));
      }
      next.url = answer->answer.redirectUrl;
      if (auto nextTarget = detail::parseUrl(next.url)) dropCredentialsLeavingHost(next, initialHost, nextTarget->host);
      hop = std::move(next);
    }
  }

 private:
  struct Exchanged {
    detail::Answer answer;
    std::string host;
    bool decoded = false;
  };
  Result<milliseconds> remainingTime() const {
    auto left = std::chrono::duration_cast<milliseconds>(*deadline_ - Clock::now());
    if (left.count() <= 0) {
      return fail("context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
    }
    return left;
  }

  Result<Exchanged> exchange(CURL* handle, const Hop& hop) const {
    auto target = checkSendable(hop.url, hop.headers);
    if (!target) return std::unexpected(target.error());
    auto proxy = chooseProxy(options_, *target);
    if (!proxy) return std::unexpected(proxy.error());

    detail::ExchangeLimits limits;
    if (deadline_) {
      auto left = remainingTime();
      if (!left) return std::unexpected(left.error());
      limits.timeout = *left;
    }
    limits.connectTimeout = options_.connectTimeout;
    limits.http1Only = options_.http1Only;
    bool decoded = decodesTransparently(options_, hop);
    if (decoded) limits.acceptEncoding = options_.transparentEncodings;
    limits.maxBodyBytes = options_.maxBodyBytes;
    limits.keepCutAnswers = options_.keepCutAnswers;
    limits.bodyComplete = &options_.bodyComplete;
    limits.stop = options_.stop;

    detail::Exchange exchange{hop.method, hop.url, *target, &hop.headers, &request_.body, hop.withBody, *proxy};
    auto answer = detail::performExchange(handle, exchange, limits);
    if (!answer) return std::unexpected(answer.error());
    return Exchanged{std::move(*answer), target->host, decoded};
  }

  const Request& request_;
  const ClientOptions& options_;
  std::optional<Clock::time_point> deadline_;
};

constexpr std::size_t kMaxIdleHandles = 8;

}  // namespace

// Idle easy handles, each with its own cache of open connections. A call
// borrows one for its whole duration, so no handle is ever used by two
// threads at once (libcurl does not support sharing one connection cache
// between concurrent threads).
class Client::Pool {
 public:
  Result<EasyHandle> take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        EasyHandle handle = std::move(idle_.back());
        idle_.pop_back();
        return handle;
      }
    }
    return newEasyHandle();
  }

  void giveBack(EasyHandle handle) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleHandles) idle_.push_back(std::move(handle));
  }

 private:
  std::mutex mutex_;
  std::vector<EasyHandle> idle_;
};

Client::Client(ClientOptions options) : options_(std::move(options)), pool_(std::make_unique<Pool>()) {}

Client::~Client() = default;

Result<Response> Client::send(const Request& request) const {
  auto handle = pool_->take();
  if (!handle) return std::unexpected(callError(request.method, request.url, handle.error()));
  auto response = Call(request, options_).run(handle->get());
  pool_->giveBack(std::move(*handle));
  return response;
}

Result<Response> Client::get(const std::string& url) const { return send(Request{"GET", url, {}, {}}); }

Result<Response> sendOnce(const Request& request, const ClientOptions& options) {
  auto handle = newEasyHandle();
  if (!handle) return std::unexpected(callError(request.method, request.url, handle.error()));
  return Call(request, options).run(handle->get());
}

Result<void> validateRequest(const Request& request) {
  const std::string& method = request.method;
  if (!method.empty() && !isValidHeaderName(method)) return fail("net/http: invalid method \"" + method + "\"");
  return detail::checkUrlSyntax(request.url);
}

std::string operationName(std::string_view method) {
  if (method.empty()) return "Get";
  std::string name(method);
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  std::transform(name.begin() + 1, name.end(), name.begin() + 1,
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

}  // namespace base::http
