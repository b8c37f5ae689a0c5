#include "config/oss_config.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/http_client.h"

namespace config {

base::Result<std::string> httpGet(const std::string& url, std::chrono::milliseconds timeout, std::stop_token stop) {
  base::http::ClientOptions options;
  options.timeout = timeout;
  options.stop = std::move(stop);
  options.proxy = base::http::ProxyMode::Direct;
  auto response = base::http::sendOnce({.method = "GET", .url = url}, options);
  if (!response) return std::unexpected(response.error());
  if (response->status != 200) return base::fail(fmt::format("HTTP 错误: {}", response->status));
  return std::move(response->body);
}

base::Result<OSSConfig> parseOSSConfig(std::string_view text) {
  try {
    auto json = nlohmann::json::parse(text);
    OSSConfig config;
    if (!json.is_object()) return base::fail("远程 API 列表不是 JSON 对象");
    if (auto api = json.find("api"); api != json.end() && !api->is_null()) {
      config.API = api->get<std::vector<std::string>>();
    }
    if (auto path = json.find("path"); path != json.end() && !path->is_null()) {
      config.Path = path->get<std::string>();
    }
    return config;
  } catch (const nlohmann::json::exception& error) {
    return base::fail(error.what());
  }
}

base::Result<OSSConfig> LoadOSSConfig(const std::vector<std::string>& urls, std::chrono::milliseconds timeout,
                                      std::stop_token stop) {
  for (const auto& url : urls) {
    if (stop.stop_requested()) break;
    auto body = httpGet(url, timeout, stop);
    if (!body) continue;
    auto config = parseOSSConfig(*body);
    if (config && !config->API.empty() && !config->Path.empty()) return config;
  }
  return base::fail("无法从任何 OSS URL 加载配置");
}

}  // namespace config
