#include "client/bridge/http_answers.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/bridge/call_dispatch.h"
#include "client/bridge/captcha_sources.h"
#include "client/bridge/request_checks.h"

namespace client::bridge {
namespace http = boost::beast::http;

namespace {

HttpResponse answer(const HttpRequest& request, const ServerContext& context, http::status status) {
  HttpResponse response(status, request.version());
  response.set(http::field::server, "korvath-bridge");
  response.keep_alive(request.keep_alive());
  addSecurityHeaders(response, context);
  return response;
}

}  // namespace

std::string contentSecurityPolicyFor(std::string_view origin, std::string_view authority) {
  return fmt::format(
      "default-src 'self'; script-src 'self' {}; style-src 'self'; img-src 'self' data: blob: https:; "
      "font-src 'self' data:; connect-src {} ws://{}; object-src 'none'; base-uri 'none'; "
      "form-action 'none'; frame-src {}; frame-ancestors 'none'",
      fmt::join(kCaptchaScriptSources, " "), origin, authority, fmt::join(kCaptchaFrameSources, " "));
}

void addSecurityHeaders(http::fields& fields, const ServerContext& context) {
  fields.set("Content-Security-Policy", context.contentSecurityPolicy);
  fields.set(http::field::x_frame_options, "DENY");
  fields.set("X-Content-Type-Options", "nosniff");
  fields.set(http::field::cache_control, "no-store");
}

HttpResponse jsonAnswer(const HttpRequest& request, const ServerContext& context, std::string body) {
  HttpResponse response = answer(request, context, http::status::ok);
  response.set(http::field::content_type, "application/json; charset=utf-8");
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

HttpResponse errorAnswer(const HttpRequest& request, const ServerContext& context, http::status status,
                         std::string_view message) {
  HttpResponse response = answer(request, context, status);
  response.set(http::field::content_type, "application/json; charset=utf-8");
  if (status == http::status::method_not_allowed) {
    const bool isCall = pathOf(request.target()).starts_with("/bridge/");
    response.set(http::field::allow, isCall ? "POST" : "GET, HEAD");
  }
  response.body() = jsonText({{"error", message}});
  response.prepare_payload();
  return response;
}

HttpResponse assetAnswer(const HttpRequest& request, const ServerContext& context, const PageAsset& asset) {
  HttpResponse response = answer(request, context, http::status::ok);
  response.set(http::field::content_type, asset.contentType);
  // The files change only with the program; revalidating on loopback is cheap.
  response.set(http::field::cache_control, "no-cache");
  if (request.method() == http::verb::head) {
    response.content_length(asset.bytes.size());
  } else {
    response.body().assign(asset.bytes);
    response.prepare_payload();
  }
  return response;
}

}  // namespace client::bridge
