// Network helpers for the page, which cannot reach other hosts from the web
// view by itself: a request forwarder, the remote API list and the
// official-apps document.

#include <fmt/format.h>

#include "base/http_client.h"
#include "client/app.h"

namespace client {
namespace {

using namespace std::chrono_literals;

// No single official-apps mirror may hold the page up for long.
constexpr auto kOfficialAppsTimeout = 15s;

const char* const kOfficialAppsMarkers[] = {"icon", "appstore", "macos_intel", "macos_apple", "windows", "linux"};

base::http::ClientOptions forwarderOptions(std::stop_token stop) {
  base::http::ClientOptions options;
  options.stop = std::move(stop);
  options.timeout = 30s;
  options.connectTimeout = 10s;
  options.http1Only = true;
  options.proxy = base::http::ProxyMode::Direct;
  return options;
}

base::http::Request forwardedRequest(const HTTPProxyRequest& request) {
  base::http::Request out{.method = request.Method.empty() ? "GET" : request.Method, .url = request.URL};
  for (const auto& [name, value] : request.Headers) out.headers.set(base::http::canonicalHeaderKey(name), value);
  out.headers.set("User-Agent", getAppUserAgent());
  out.body = request.Body;
  return out;
}

std::map<std::string, std::string> firstHeaderValues(const base::http::Headers& headers) {
  std::map<std::string, std::string> first;
  for (const auto& field : headers) {
    if (field.value.empty()) continue;
    first.try_emplace(base::http::canonicalHeaderKey(field.name), field.value);
  }
  return first;
}

bool isOfficialAppsDocument(const nlohmann::json& document) {
  if (!document.is_object()) return false;
  for (const char* key : kOfficialAppsMarkers) {
    if (document.contains(key)) return true;
  }
  return false;
}

}  // namespace

HTTPProxyResponse App::HTTPProxy(const HTTPProxyRequest& request) const {
  if (request.URL.empty()) return {.Message = "URL 不能为空"};
  auto outgoing = forwardedRequest(request);
  if (auto valid = base::http::validateRequest(outgoing); !valid) {
    return {.Message = "创建请求失败: " + valid.error().message()};
  }
  auto response = base::http::sendOnce(outgoing, forwarderOptions(networkStop_.get_token()));
  if (!response) return {.Message = "请求失败: " + response.error().message()};
  return {.Success = true, .Message = "请求成功", .Status = response->status,
          .Headers = firstHeaderValues(response->headers), .Body = std::move(response->body)};
}

GetOSSConfigResponse App::GetOSSConfig(const GetOSSConfigRequest& request) const {
  if (request.OSSURLs.empty()) return {.Message = "OSS URLs 列表为空"};
  auto loaded = configMgr_.LoadOSSConfig(request.OSSURLs, networkStop_.get_token());
  if (!loaded) return {.Message = "加载 OSS 配置失败: " + loaded.error().message()};
  return {.Success = true, .Message = "加载成功", .Data = std::move(*loaded)};
}

GetOfficialAppsConfigResponse App::GetOfficialAppsConfig(const GetOfficialAppsConfigRequest& request) const {
  if (request.URLs.empty()) return {.Message = "URL 列表为空"};
  base::http::ClientOptions options;
  options.timeout = kOfficialAppsTimeout;
  options.stop = networkStop_.get_token();
  for (const auto& url : request.URLs) {
    if (options.stop.stop_requested()) break;
    auto response = base::http::sendOnce({.method = "GET", .url = url}, options);
    if (!response || response->status != 200) continue;
    auto document = nlohmann::json::parse(response->body, nullptr, /*allow_exceptions=*/false);
    if (isOfficialAppsDocument(document)) return {.Success = true, .Message = "加载成功", .Data = std::move(document)};
  }
  return {.Message = "无法从任何 URL 加载配置"};
}

}  // namespace client
