#pragma once
// The answers of the bridge server, each with the security headers: a strict
// Content-Security-Policy, no framing, no sniffing, and no caching of
// anything but the page's own files.

#include <boost/beast/http/status.hpp>

#include <string>
#include <string_view>

#include "client/bridge/page_bundle.h"
#include "client/bridge/server_context.h"

namespace client::bridge {

// Styles and connections from this origin only; scripts from it and from the
// captcha widgets' sources, frames from the widgets' sources only
// (captcha_sources.h); the page itself may not be framed.
std::string contentSecurityPolicyFor(std::string_view origin, std::string_view authority);

HttpResponse jsonAnswer(const HttpRequest& request, const ServerContext& context, std::string body);
HttpResponse errorAnswer(const HttpRequest& request, const ServerContext& context, boost::beast::http::status status,
                         std::string_view message);
HttpResponse assetAnswer(const HttpRequest& request, const ServerContext& context, const PageAsset& asset);
// Adds the security headers to any answer, including a WebSocket handshake.
void addSecurityHeaders(boost::beast::http::fields& fields, const ServerContext& context);

}  // namespace client::bridge
