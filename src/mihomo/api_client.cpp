#include "mihomo/api_client.h"

#include <thread>

#include "base/json.h"
#include "base/log.h"
#include "mihomo/url_escape.h"

namespace mihomo {
namespace {

constexpr std::chrono::milliseconds kWaitForAPIPause{200};

base::http::ClientOptions controllerOptions() {
  base::http::ClientOptions options;
  options.timeout = kAPIRequestTimeout;
  options.proxy = base::http::ProxyMode::Direct;
  return options;
}

base::http::ClientOptions firstLineOptions() {
  base::http::ClientOptions options;
  options.timeout = kTrafficReadTimeout;
  options.proxy = base::http::ProxyMode::Direct;
  options.maxBodyBytes = kTrafficLineLimit;
  options.transparentEncodings.clear();  // a compressed stream would hold its lines back
  options.bodyComplete = [](std::string_view body) { return body.find('\n') != std::string_view::npos; };
  return options;
}

// {"up":N,"down":N} with whole non-negative numbers; other keys are ignored.
base::Result<TrafficRate> parseTrafficLine(std::string_view line) {
  auto value = base::parseJson(line);
  if (!value) return std::unexpected(value.error());
  if (!value->isMap()) return base::fail(fmt::format("json: cannot unmarshal {} into a traffic record", value->kindName()));
  TrafficRate rate;
  for (auto [key, field] : {std::pair{"up", &rate.up}, std::pair{"down", &rate.down}}) {
    const base::Value& number = value->get(key);
    if (!number.isInt() || number.asInt() < 0) return base::fail(fmt::format("\"{}\" is not a byte count", key));
    *field = number.asInt();
  }
  return rate;
}

// One JSON object as a mapping (null as an empty one); any other document is an error.
base::Result<base::Value> parseObject(std::string_view body) {
  auto value = base::parseJson(body);
  if (!value) return std::unexpected(value.error());
  if (value->isNull()) return base::Value(base::Map());
  if (!value->isMap()) {
    return base::fail(
        fmt::format("json: cannot unmarshal {} into a mapping", value->isList() ? "array" : value->kindName()));
  }
  return value;
}

std::string httpFailure(std::string_view prefix, const base::http::Response& response) {
  return fmt::format("{}: HTTP {}, {}", prefix, response.status, response.body);
}

bool isUpdateSuccess(int status) { return status == 200 || status == 204; }

}  // namespace

std::string apiBaseURL(int port) { return fmt::format("http://127.0.0.1:{}", port); }

APIClient::APIClient(std::string baseURL, std::string secret)
    : baseURL_(baseURL.empty() ? apiBaseURL(kDefaultAPIPort) : std::move(baseURL)),
      secret_(std::move(secret)),
      httpClient_(controllerOptions()),
      streamClient_(firstLineOptions()) {}

std::string APIClient::buildURL(std::string_view path) const {
  std::string_view base = baseURL_;
  if (base.ends_with('/')) base.remove_suffix(1);
  if (path.starts_with('/')) path.remove_prefix(1);
  return fmt::format("{}/{}", base, path);
}

base::Result<base::http::Request> APIClient::buildRequest(std::string_view method, std::string_view path,
                                                          const base::Value* body) const {
  base::http::Request request;
  request.method = std::string(method);
  request.url = buildURL(path);
  if (body != nullptr) request.body = base::toJson(*body, -1);
  if (auto valid = base::http::validateRequest(request); !valid) {
    return base::fail("创建请求失败: ", valid.error());
  }
  request.headers.set("Content-Type", "application/json");
  if (!secret_.empty()) request.headers.set("Authorization", "Bearer " + secret_);
  return request;
}

base::http::Request APIClient::bareGet(std::string url) const {
  base::http::Request request;
  request.url = std::move(url);
  if (!secret_.empty()) request.headers.set("Authorization", "Bearer " + secret_);
  return request;
}

base::Result<base::http::Response> APIClient::send(const base::http::Request& request) const {
  auto response = httpClient_.send(request);
  if (!response) return base::fail("请求失败: ", response.error());
  return response;
}

base::Result<base::Value> APIClient::GetConfig() const {
  auto request = buildRequest("GET", "/configs", nullptr);
  if (!request) return std::unexpected(request.error());
  auto response = send(*request);
  if (!response) return std::unexpected(response.error());
  if (response->status != 200) return base::fail(httpFailure("获取配置失败", *response));
  auto config = parseObject(response->body);
  if (!config) return base::fail("解析配置失败: ", config.error());
  return config;
}

base::Result<base::Value> APIClient::GetVersion() const {
  auto request = buildRequest("GET", "/version", nullptr);
  if (!request) return std::unexpected(request.error());
  auto response = send(*request);
  if (!response) return std::unexpected(response.error());
  if (response->status != 200) return base::fail(httpFailure("获取版本失败", *response));
  auto version = parseObject(response->body);
  if (!version) return base::fail("解析版本失败: ", version.error());
  return version;
}

base::Result<TrafficRate> APIClient::GetTraffic() const {
  auto response = streamClient_.send(bareGet(buildURL("/traffic")));
  if (!response) return base::fail("请求失败: ", response.error());
  if (response->status != 200) return base::fail(httpFailure("获取流量失败", *response));
  std::string_view line = response->body;
  line = line.substr(0, line.find('\n'));
  auto rate = parseTrafficLine(line);
  if (!rate) return base::fail("解析流量失败: ", rate.error());
  return rate;
}

base::Result<base::Value> APIClient::ProxyDelay(std::string_view name, std::string_view testURL, int timeoutMs) const {
  if (testURL.empty()) testURL = kDefaultDelayTestURL;
  if (timeoutMs <= 0) timeoutMs = 5000;
  std::string path = "/proxies/" + escapePathSegment(name) + "/delay";
  base::http::Request request =
      bareGet(fmt::format("{}?url={}&timeout={}", buildURL(path), escapeQueryComponent(testURL), timeoutMs));
  if (auto valid = base::http::validateRequest(request); !valid) {
    return base::fail("创建请求失败: ", valid.error());
  }
  auto response = send(request);
  if (!response) return std::unexpected(response.error());
  if (response->status != 200) return base::fail(httpFailure("测试延迟失败", *response));
  auto answer = parseObject(response->body);
  if (!answer) return base::fail("解析响应失败: ", answer.error());
  return answer;
}

base::Result<void> APIClient::WaitForAPI(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const base::http::Request request = bareGet(buildURL("/version"));
  while (std::chrono::steady_clock::now() < deadline) {
    auto response = httpClient_.send(request);
    if (response && response->status == 200) return {};
    std::this_thread::sleep_for(kWaitForAPIPause);
  }
  return base::fail("API wait timeout");
}

base::Result<void> APIClient::sendUpdate(const base::http::Request& request, std::string_view failure) const {
  auto response = send(request);
  if (!response) return std::unexpected(response.error());
  if (!isUpdateSuccess(response->status)) {
    base::logf("[Mihomo API] ❌ 响应失败: HTTP {}, 响应体: {}", response->status, response->body);
    return base::fail(httpFailure(failure, *response));
  }
  if (response->body.empty()) {
    base::logf("[Mihomo API] ✅ 响应成功: HTTP {} (No Content)", response->status);
  } else {
    base::logf("[Mihomo API] ✅ 响应成功: {}", response->body);
  }
  return {};
}

base::Result<void> APIClient::PatchConfig(const base::Value& patch) const {
  auto request = buildRequest("PATCH", "/configs", &patch);
  if (!request) return std::unexpected(request.error());
  base::logf("[Mihomo API] 📤 PATCH /configs: {}", request->body);
  return sendUpdate(*request, "更新配置失败");
}

base::Result<void> APIClient::ReloadConfig(std::string_view path, bool force) const {
  base::Value body(base::Map{{"path", std::string(path)}});
  auto request = buildRequest("PUT", force ? "/configs?force=true" : "/configs", &body);
  if (!request) return std::unexpected(request.error());
  base::logf("[Mihomo API] 📤 PUT {}: {}", request->url, request->body);
  return sendUpdate(*request, "重新加载配置失败");
}

base::Result<void> APIClient::PutConfig(const base::Value&) const { return base::fail("not implemented"); }

base::Result<void> APIClient::UpdateConfigContent(std::string_view) const { return base::fail("not implemented"); }

}  // namespace mihomo
