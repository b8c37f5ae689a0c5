#include "base/http_transfer.h"

#include <memory>

#include "base/http_errors.h"

namespace base::http::detail {

namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks collect while libcurl runs.
struct Collector {
  std::size_t maxBodyBytes = 0;
  const std::function<bool(std::string_view)>* bodyComplete = nullptr;
  bool bodyTooLarge = false;
  bool endedByCaller = false;  // bodyComplete said the body read so far is enough
  bool headComplete = false;  // the head of a final (non-1xx) answer has arrived
  int lastStatus = 0;
  std::vector<HeaderField> fields;  // of the latest answer head
  std::string body;
};

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
  auto* collector = static_cast<Collector*>(userdata);
  size_t length = size * count;
  if (collector->body.size() + length > collector->maxBodyBytes) {
    collector->bodyTooLarge = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  collector->body.append(data, length);
  if (collector->bodyComplete != nullptr && (*collector->bodyComplete)(collector->body)) {
    collector->endedByCaller = true;
    return 0;  // stops the transfer; performExchange takes it as the end of the body
  }
  return length;
}

std::string_view trimmed(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

int statusOfStatusLine(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// Called once per head line of every answer (1xx ones included).
size_t onHeaderLine(char* data, size_t size, size_t count, void* userdata) {
  auto* collector = static_cast<Collector*>(userdata);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    collector->fields.clear();
    collector->lastStatus = statusOfStatusLine(line);
  } else if (trimmed(line).empty()) {
    if (collector->lastStatus >= 200) collector->headComplete = true;
  } else if ((line.starts_with(' ') || line.starts_with('\t')) && !collector->fields.empty()) {
    // Obsolete line folding: the line continues the previous field's value.
    collector->fields.back().value += " " + std::string(trimmed(line));
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    collector->fields.push_back(
        {std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1)))});
  }
  return size * count;
}

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

void append(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown != nullptr) {
    (void)list.release();
    list.reset(grown);
  }
}

bool setByClient(const std::string& name) {
  for (const char* own : {"Host", "Content-Length", "Transfer-Encoding", "Trailer"}) {
    if (equalsIgnoreCase(name, own)) return true;
  }
  return false;
}

// The caller's fields in order, then "Name:" lines that stop libcurl from
// adding its own Accept, Expect, Content-Type and Proxy-Connection fields.
HeaderList buildHeaderList(const Headers& headers) {
  HeaderList list;
  for (const auto& field : headers) {
    if (setByClient(field.name)) continue;
    // libcurl drops "Name:" without a value; "Name;" sends an empty field.
    append(list, field.value.empty() ? field.name + ";" : field.name + ": " + field.value);
  }
  for (const char* suppressed : {"Accept", "Expect", "Content-Type", "Proxy-Connection"}) {
    if (!headers.has(suppressed)) append(list, std::string(suppressed) + ":");
  }
  return list;
}

void setMethodAndBody(CURL* handle, const Exchange& exchange) {
  if (exchange.method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    return;
  }
  if (exchange.sendsBody) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body->size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, exchange.body->data());
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  if (exchange.method != (exchange.sendsBody ? "POST" : "GET")) {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
  }
}

// Non-zero makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

void setLimits(CURL* handle, const ExchangeLimits& limits) {
  if (limits.timeout) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout->count()));
  if (limits.connectTimeout.count() > 0) {
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
  }
  if (limits.stop.stop_possible()) {
    // libcurl asks at least about once a second, also while nothing arrives.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &limits.stop);
  }
  if (limits.http1Only) curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  if (!limits.acceptEncoding.empty()) {
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, limits.acceptEncoding.c_str());
  }
}

void setConnectionBehaviour(CURL* handle, const Exchange& exchange) {
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // required with threads
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 30L);
  // An explicit "" keeps libcurl from reading proxy variables on its own;
  // the proxy choice (Go's rules) was made by the caller.
  curl_easy_setopt(handle, CURLOPT_PROXY, exchange.proxy.c_str());
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

std::string infoText(CURL* handle, CURLINFO what) {
  char* text = nullptr;
  curl_easy_getinfo(handle, what, &text);
  return text != nullptr ? std::string(text) : std::string();
}

long infoLong(CURL* handle, CURLINFO what) {
  long value = 0;
  curl_easy_getinfo(handle, what, &value);
  return value;
}

std::string address(CURL* handle, CURLINFO ipInfo, CURLINFO portInfo) {
  auto ip = infoText(handle, ipInfo);
  long port = infoLong(handle, portInfo);
  if (ip.empty() || port == 0) return {};
  return joinHostPort(ip, static_cast<int>(port));
}

TimeoutPhase timeoutPhase(const Collector& collector, const ExchangeLimits& limits, Clock::duration elapsed) {
  if (collector.headComplete) return TimeoutPhase::ReadingBody;
  // libcurl reports both limits alike; the connect limit is the one that
  // fired when the call's own limit had not yet run out.
  bool overallLeft = !limits.timeout || elapsed + std::chrono::milliseconds(50) < *limits.timeout;
  if (limits.connectTimeout.count() > 0 && overallLeft) return TimeoutPhase::Connect;
  return TimeoutPhase::AwaitingHeaders;
}

Error failureOf(CURL* handle, CURLcode code, const char* errorBuffer, const Exchange& exchange,
                const ExchangeLimits& limits, const Collector& collector, Clock::duration elapsed) {
  TransferFailure failure;
  failure.code = code;
  failure.detail = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
  failure.osErrno = static_cast<int>(infoLong(handle, CURLINFO_OS_ERRNO));
  failure.scheme = exchange.target.scheme;
  failure.host = exchange.target.host;
  failure.port = exchange.target.port;
  if (!exchange.proxy.empty()) {
    failure.viaProxy = true;
    if (auto proxy = parseUrl(exchange.proxy)) {
      failure.proxyHost = proxy->host;
      failure.proxyPort = proxy->port != 0 ? proxy->port : 1080;
    }
  }
  failure.remoteAddress = address(handle, CURLINFO_PRIMARY_IP, CURLINFO_PRIMARY_PORT);
  failure.localAddress = address(handle, CURLINFO_LOCAL_IP, CURLINFO_LOCAL_PORT);
  curl_off_t connectTime = 0;
  curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectTime);
  failure.tcpConnected = connectTime > 0;
  failure.timeoutPhase = timeoutPhase(collector, limits, elapsed);
  failure.proxyConnectStatus = infoLong(handle, CURLINFO_HTTP_CONNECTCODE);
  for (const auto& field : collector.fields) {
    if (equalsIgnoreCase(field.name, "Content-Encoding")) failure.contentEncoding = field.value;
  }
  failure.bodyTooLarge = collector.bodyTooLarge;
  failure.bodyLimit = limits.maxBodyBytes;
  return transferError(failure);
}

}  // namespace

Result<Answer> performExchange(CURL* handle, const Exchange& exchange, const ExchangeLimits& limits) {
  if (limits.stop.stop_requested()) return std::unexpected(transferError({.code = CURLE_ABORTED_BY_CALLBACK}));
  curl_easy_reset(handle);
  Collector collector;
  collector.maxBodyBytes = limits.maxBodyBytes;
  if (limits.bodyComplete != nullptr && *limits.bodyComplete) collector.bodyComplete = limits.bodyComplete;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  HeaderList headerList = buildHeaderList(*exchange.headers);

  curl_easy_setopt(handle, CURLOPT_URL, exchange.url.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collector);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &collector);
  setConnectionBehaviour(handle, exchange);
  setMethodAndBody(handle, exchange);
  setLimits(handle, limits);

  auto started = Clock::now();
  CURLcode code = curl_easy_perform(handle);
  auto elapsed = Clock::now() - started;
  if (code == CURLE_WRITE_ERROR && collector.endedByCaller) code = CURLE_OK;
  // The handle is reused: it must not point at this frame's buffer later.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
  std::optional<Error> bodyError;
  if (code != CURLE_OK) {
    Error failure = failureOf(handle, code, errorBuffer, exchange, limits, collector, elapsed);
    if (!limits.keepCutAnswers || !collector.headComplete) return std::unexpected(std::move(failure));
    bodyError = std::move(failure);
  }

  Answer answer;
  answer.status = static_cast<int>(infoLong(handle, CURLINFO_RESPONSE_CODE));
  answer.redirectUrl = infoText(handle, CURLINFO_REDIRECT_URL);
  for (auto& field : collector.fields) answer.headers.add(std::move(field.name), std::move(field.value));
  answer.body = std::move(collector.body);
  answer.bodyError = std::move(bodyError);
  return answer;
}

}  // namespace base::http::detail
