// The configuration downloads and node extraction of the panel client.

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "base/yaml.h"
#include "xboard/adapter.h"
#include "xboard/content_decoding.h"
#include "xboard/node_extraction.h"
#include "xboard/response_body.h"

namespace xboard {
namespace {

constexpr std::size_t kErrorBodyCut = 500;

// Error bodies are cut to their first 500 bytes.
std::string shortBody(std::string body) {
  if (body.size() <= kErrorBodyCut) return body;
  body.resize(kErrorBodyCut);
  return body + "...";
}

// Accept-Encoding is set by hand, so the HTTP layer hands the body over as
// it came and it is decoded here by the answer's Content-Encoding.
base::http::Headers configurationHeaders(const std::string& bearerToken, std::string_view accept,
                                         const std::string& userAgent) {
  base::http::Headers headers;
  headers.add("Authorization", bearerToken);
  headers.add("Accept", std::string(accept));
  headers.add("User-Agent", userAgent);
  headers.add("Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8");
  headers.add("Accept-Encoding", "gzip, deflate, br");
  headers.add("Connection", "keep-alive");
  headers.add("Cache-Control", "no-cache");
  headers.add("Pragma", "no-cache");
  return headers;
}

// The decoded body; `openFailure` tells that the gzip stream could not be
// opened (reported apart from later read failures).
struct DecodeFailure {
  base::Error error;
  bool openFailure = false;
};

std::expected<std::string, DecodeFailure> decodedBody(const base::http::Response& response) {
  auto body = completeBody(response);
  if (!body) return std::unexpected(DecodeFailure{body.error()});
  const std::string encoding = response.headers.get("Content-Encoding");
  if (encoding == "gzip") {
    if (auto opened = openGzip(*body); !opened) return std::unexpected(DecodeFailure{opened.error(), true});
    auto plain = readGzip(*body);
    if (!plain) return std::unexpected(DecodeFailure{plain.error()});
    return *plain;
  }
  if (encoding == "br") {
    auto plain = readBrotli(*body);
    if (!plain) return std::unexpected(DecodeFailure{plain.error()});
    return *plain;
  }
  return *body;
}

base::Error decodeError(const DecodeFailure& failure) {
  return base::Error::wrap(failure.openFailure ? "gzip 解压失败: " : "读取响应体失败: ", failure.error);
}

// A configuration document: a mapping, or nothing at all (an empty body
// is an empty configuration, not an error).
base::Result<base::Value> parseConfigurationYaml(std::string_view text) {
  auto value = base::parseYaml(text);
  if (!value) return value;
  if (value->isNull()) return base::Value(base::Map{});
  if (!value->isMap()) return base::fail(fmt::format("yaml: the document is a {}, not a mapping", value->kindName()));
  return value;
}

// The sing-box document: a JSON object, or null for an empty configuration.
base::Result<base::Value> parseConfigurationJson(std::string_view text) {
  auto value = base::parseJson(text);
  if (!value) return value;
  if (value->isNull()) return base::Value(base::Map{});
  if (!value->isMap()) {
    return base::fail(fmt::format("json: cannot unmarshal {} into Go value of type map[string]interface {{}}",
                                  value->isList() ? "array" : value->isString() ? "string"
                                                            : value->isBool()   ? "bool"
                                                                                : "number"));
  }
  return value;
}

}  // namespace

base::Result<base::Value> Adapter::GetClashMetaConfig() {
  if (bearerToken_.empty()) return base::fail("请先登录");
  base::http::Request request;
  request.url = buildURL("node-info/meta");
  base::logf("[Xboard] 🔄 获取 Clash Meta 配置: {}", request.url);
  if (auto valid = base::http::validateRequest(request); !valid) {
    base::logf("[Xboard] ❌ 创建请求失败: {}", valid.error().message());
    return base::fail("创建请求失败: ", valid.error());
  }
  request.headers = configurationHeaders(bearerToken_, "application/yaml, text/yaml, text/plain, */*", getUserAgent());

  base::log("[Xboard] 🔄 发送配置请求...");
  base::logf("[Xboard] 📋 Authorization: {}...", maskCredential(bearerToken_));
  auto response = httpClient_->send(request);
  if (!response) {
    base::logf("[Xboard] ❌ 获取配置失败: {}", response.error().message());
    return base::fail("获取 Clash Meta 配置失败: ", response.error());
  }
  base::logf("[Xboard] 📡 配置响应状态: HTTP {}", response->status);

  if (response->status != 200) {
    const std::string body = shortBody(completeBodyOrEmpty(*response));
    base::logf("[Xboard] ❌ 获取配置失败: HTTP {}, {}", response->status, body);
    if (response->status == 403) return base::fail("NO_SUBSCRIPTION: 用户没有有效订阅");
    return base::fail(fmt::format("获取 Clash Meta 配置失败: HTTP {}, {}", response->status, body));
  }
  auto body = decodedBody(*response);
  if (!body) return std::unexpected(decodeError(body.error()));
  auto config = parseConfigurationYaml(*body);
  if (!config) return base::fail("解析 Clash Meta 配置失败: ", config.error());
  return config;
}

base::Result<base::Value> Adapter::GetSingBoxConfig() {
  if (bearerToken_.empty()) return base::fail("请先登录");
  base::http::Request request;
  request.url = buildURL("node-info/sing-box");
  base::logf("[Xboard] 🔄 获取 SingBox 配置: {}", request.url);
  if (auto valid = base::http::validateRequest(request); !valid) {
    base::logf("[Xboard] ❌ 创建请求失败: {}", valid.error().message());
    return base::fail("创建请求失败: ", valid.error());
  }
  request.headers = configurationHeaders(bearerToken_, "application/json, text/plain, */*", getUserAgent());

  auto response = httpClient_->send(request);
  if (!response) return base::fail("获取 SingBox 配置失败: ", response.error());
  if (response->status != 200) {
    return base::fail(fmt::format("获取 SingBox 配置失败: HTTP {}, {}", response->status,
                                  shortBody(completeBodyOrEmpty(*response))));
  }
  auto body = decodedBody(*response);
  if (!body) return std::unexpected(decodeError(body.error()));
  auto config = parseConfigurationJson(*body);
  if (!config) return base::fail("解析 SingBox 配置失败: ", config.error());
  return config;
}

base::Result<PackageInfo> Adapter::ExtractNodes(const base::Value& config) const {
  if (!subscribeInfo_) return base::fail("订阅信息为空");
  auto nodes = extractNodes(config);
  if (!nodes) return std::unexpected(nodes.error());
  return buildPackageInfo(*subscribeInfo_, userInfo_, std::move(*nodes));
}

}  // namespace xboard
