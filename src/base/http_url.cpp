#include "base/http_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace base::http::detail {

namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

std::string part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(handle, which, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

std::string parseError(const std::string& url, std::string_view reason) {
  return "parse \"" + url + "\": " + std::string(reason);
}

bool hasSchemeSeparator(const std::string& url) { return url.find("://") != std::string::npos; }

Result<UrlHandle> parsed(const std::string& url) {
  UrlHandle handle(curl_url());
  auto code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) {
    std::string reason = curl_url_strerror(code);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return fail(parseError(url, reason));
  }
  return handle;
}

}  // namespace

Result<void> checkUrlSyntax(const std::string& url) {
  bool hasControl = std::any_of(url.begin(), url.end(),
                                [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  if (hasControl) return fail(parseError(url, "net/url: invalid control character in URL"));
  if (url.starts_with(':')) return fail(parseError(url, "missing protocol scheme"));
  if (!hasSchemeSeparator(url)) return {};
  auto handle = parsed(url);
  if (!handle) return std::unexpected(handle.error());
  return {};
}

Result<UrlParts> parseUrl(const std::string& url) {
  if (!hasSchemeSeparator(url)) return UrlParts{};
  auto handle = parsed(url);
  if (!handle) return std::unexpected(handle.error());
  UrlParts parts;
  parts.scheme = part(handle->get(), CURLUPART_SCHEME);
  std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  parts.host = part(handle->get(), CURLUPART_HOST);
  if (parts.host.starts_with('[') && parts.host.ends_with(']')) {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  auto port = part(handle->get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  parts.port = port.empty() ? 0 : std::stoi(port);
  return parts;
}

std::string redactedUrl(const std::string& url) {
  if (!hasSchemeSeparator(url)) return url;
  auto handle = parsed(url);
  if (!handle || part(handle->get(), CURLUPART_PASSWORD).empty()) return url;
  curl_url_set(handle->get(), CURLUPART_PASSWORD, "***", 0);
  return part(handle->get(), CURLUPART_URL);
}

}  // namespace base::http::detail
