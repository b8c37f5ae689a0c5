#include "xboard/adapter.h"

#include <chrono>

#include "base/log.h"
#include "xboard/go_json.h"
#include "xboard/response_body.h"

namespace xboard {
namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr const char* kDefaultPathPrefix = "/api/v1";

void trimTrailingSlashes(std::string& text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
}

struct LoginAnswer {
  std::string status;
  std::string message;
  AuthInfo data;
};

// Decodes the sign-in answer like Go's encoding/json into LoginResponse.
base::Result<LoginAnswer> decodeLoginAnswer(std::string_view body) {
  auto json = gojson::parseJson(body);
  if (!json) return std::unexpected(json.error());
  LoginAnswer answer;
  gojson::ObjectReader reader(*json, "xboard.LoginResponse", "LoginResponse");
  reader.text("status", answer.status);
  reader.text("message", answer.message);
  if (const nlohmann::json* data = reader.nested("data")) {
    gojson::ObjectReader dataReader(*data, "struct { Token string; AuthData string; IsAdmin bool }",
                                    reader.fieldPath("data"));
    dataReader.text("token", answer.data.token);
    dataReader.text("auth_data", answer.data.authData);
    dataReader.boolean("is_admin", answer.data.isAdmin);
    reader.adopt(dataReader.result());
  }
  if (auto read = reader.result(); !read) return std::unexpected(read.error());
  return answer;
}

struct Envelope {
  std::string status;
  std::string message;
  nlohmann::json data;
};

// The panel's general answer {"status","message","data","error"}.
base::Result<Envelope> decodeEnvelope(std::string_view body, std::string_view goType) {
  auto json = gojson::parseJson(body);
  if (!json) return std::unexpected(json.error());
  Envelope envelope;
  gojson::ObjectReader reader(*json, std::string(goType), std::string(goType.substr(goType.find('.') + 1)));
  reader.text("status", envelope.status);
  reader.text("message", envelope.message);
  reader.any("data", envelope.data);
  if (auto read = reader.result(); !read) return std::unexpected(read.error());
  return envelope;
}

}  // namespace

const char* const AppVersion = KORVATH_XBOARD_APP_VERSION;

Adapter::Adapter(std::string apiBaseURL, std::string apiPathPrefix, std::stop_token stop)
    : apiBaseURL_(std::move(apiBaseURL)),
      apiPathPrefix_(apiPathPrefix.empty() ? kDefaultPathPrefix : std::move(apiPathPrefix)) {
  base::http::ClientOptions options;
  options.timeout = kRequestTimeout;
  // A body cut short is reported by the step that reads it, not as a
  // failed request.
  options.keepCutAnswers = true;
  options.stop = std::move(stop);
  httpClient_ = std::make_unique<base::http::Client>(options);
}

std::unique_ptr<Adapter> NewAdapter(std::string apiBaseURL, std::string apiPathPrefix, std::stop_token stop) {
  return std::make_unique<Adapter>(std::move(apiBaseURL), std::move(apiPathPrefix), std::move(stop));
}

std::string Adapter::getUserAgent() const {
  return fmt::format("PLOVERAPP/{} ({}; {}) AppleWebKit/537.36 (KHTML, like Gecko)", AppVersion, "Windows NT 10.0",
                     "Win64; x64");
}

std::string Adapter::buildURL(std::string_view path) const {
  std::string base = apiBaseURL_;
  trimTrailingSlashes(base);
  std::string prefix = apiPathPrefix_;
  if (!prefix.empty() && prefix.front() != '/') prefix.insert(prefix.begin(), '/');
  trimTrailingSlashes(prefix);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return base + prefix + "/" + std::string(path);
}

base::Result<void> Adapter::Login(const std::string& email, const std::string& password) {
  base::http::Request request;
  request.method = "POST";
  request.url = buildURL("passport/auth/login");
  // Texts that are not UTF-8 are sent with U+FFFD in their place, as Go's
  // encoder does, so serialising cannot fail.
  request.body = nlohmann::json{{"email", email}, {"password", password}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  request.headers.set("Content-Type", "application/json");
  if (auto valid = base::http::validateRequest(request); !valid) {
    base::logf("[Xboard] ❌ 创建请求失败: {}", valid.error().message());
    return base::fail("创建请求失败: ", valid.error());
  }

  base::log("[Xboard] 🔄 发送登录请求...");
  auto response = httpClient_->send(request);
  if (!response) {
    base::logf("[Xboard] ❌ 登录请求失败: {}", response.error().message());
    return base::fail("登录请求失败: ", response.error());
  }
  base::logf("[Xboard] 📡 响应状态: HTTP {}", response->status);

  if (response->status != 200) {
    const std::string body = completeBodyOrEmpty(*response);
    base::logf("[Xboard] ❌ 登录失败: HTTP {}, {}", response->status, body);
    auto envelope = decodeEnvelope(body, "xboard.errorResponse");
    if (envelope && !envelope->message.empty()) return base::fail("登录失败: " + envelope->message);
    return base::fail(fmt::format("登录失败: HTTP {}, {}", response->status, body));
  }

  auto body = completeBody(*response);
  auto answer = body ? decodeLoginAnswer(*body) : std::unexpected(body.error());
  if (!answer) {
    base::logf("[Xboard] ❌ 解析登录响应失败: {}", answer.error().message());
    return base::fail("解析登录响应失败: ", answer.error());
  }
  base::logf("[Xboard] 📦 登录响应状态: {}", answer->status);
  if (answer->status != "success") {
    base::logf("[Xboard] ❌ 登录失败: {}", answer->message);
    return base::fail("登录失败: " + answer->message);
  }
  authData_ = answer->data.authData;
  token_ = answer->data.token;
  isAdmin_ = answer->data.isAdmin;
  // auth_data is the complete Authorization value; nothing is added to it.
  bearerToken_ = answer->data.authData;
  base::log("[Xboard] ✅ 登录成功，Token 已保存");
  return {};
}

void Adapter::SetToken(const std::string& token) {
  bearerToken_ = !token.empty() && !token.starts_with("Bearer ") ? "Bearer " + token : token;
}

AuthInfo Adapter::GetAuthInfo() const { return AuthInfo{authData_, token_, isAdmin_}; }

base::Result<SubscribeInfo> Adapter::GetSubscribeInfo() {
  if (bearerToken_.empty()) return base::fail("请先登录");
  base::http::Request request;
  request.url = buildURL("user/getSubscribe");
  request.headers.set("Authorization", bearerToken_);
  request.headers.set("Accept", "application/json");
  request.headers.set("User-Agent", getUserAgent());
  if (auto valid = base::http::validateRequest(request); !valid) return base::fail("创建请求失败: ", valid.error());

  auto response = httpClient_->send(request);
  if (!response) return base::fail("获取订阅信息失败: ", response.error());
  if (response->status != 200) {
    return base::fail(fmt::format("获取订阅信息失败: HTTP {}, {}", response->status, completeBodyOrEmpty(*response)));
  }
  auto body = completeBody(*response);
  auto envelope = body ? decodeEnvelope(*body, "xboard.APIResponse") : std::unexpected(body.error());
  if (!envelope) return base::fail("解析订阅信息失败: ", envelope.error());
  if (envelope->status != "success") return base::fail("获取订阅信息失败: " + envelope->message);
  auto info = subscribeInfoFromJson(envelope->data);
  if (!info) return base::fail("解析订阅数据失败: ", info.error());

  subscribeURL_ = info->SubscribeURL;
  subscribeInfo_ = *info;
  userInfo_ = UserInfo{info->Email, "", info->PlanID, info->ExpiredAt, info->TransferEnable, info->Upload,
                       info->Download};
  return info;
}

// A fixed text: not even the length of the credential shows.
std::string maskCredential(std::string_view) { return "******"; }

}  // namespace xboard
