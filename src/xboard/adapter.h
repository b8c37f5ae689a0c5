#pragma once
// The panel client: sign-in against a subscription panel that speaks the
// Xboard HTTP API, the account's subscription record, and the download of
// the subscription's proxy configuration with the node list built from it.
//
// Calling order: NewAdapter, then Login (or SetToken), GetSubscribeInfo,
// GetClashMetaConfig and ExtractNodes. An adapter holds no lock; one account
// operation at a time uses it. Error texts are part of the interface: callers
// look for "登录失败: ", "HTTP 401", "NO_SUBSCRIPTION" and others in them.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/http_client.h"
#include "base/value.h"
#include "xboard/records.h"

namespace xboard {

// The client version in the User-Agent, set at build time.
extern const char* const AppVersion;

struct AuthInfo {
  std::string authData;
  std::string token;
  bool isAdmin = false;
};

class Adapter {
 public:
  // Prefer NewAdapter. An empty prefix becomes "/api/v1". A stop request
  // ends a call under way with "context canceled".
  Adapter(std::string apiBaseURL, std::string apiPathPrefix, std::stop_token stop = {});
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  // "PLOVERAPP/<AppVersion> (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)"
  std::string getUserAgent() const;
  // Base, prefix and path joined with single slashes.
  std::string buildURL(std::string_view path) const;

  // Signs in with e-mail and password. On failure the earlier state stays.
  base::Result<void> Login(const std::string& email, const std::string& password);
  // Takes a token the page already holds: "Bearer " is put in front unless
  // it is there already; an empty token clears the credential.
  void SetToken(const std::string& token);
  AuthInfo GetAuthInfo() const;

  // Fetches the subscription record and keeps it with the account summary.
  base::Result<SubscribeInfo> GetSubscribeInfo();
  std::optional<UserInfo> GetUserInfo() const { return userInfo_; }
  std::optional<SubscribeInfo> GetCachedSubscribeInfo() const { return subscribeInfo_; }

  // The subscription's Clash Meta configuration (a map). 403 fails with
  // exactly "NO_SUBSCRIPTION: 用户没有有效订阅".
  base::Result<base::Value> GetClashMetaConfig();
  // The sing-box variant (JSON).
  base::Result<base::Value> GetSingBoxConfig();
  // The package with its nodes; needs GetSubscribeInfo to have succeeded.
  base::Result<PackageInfo> ExtractNodes(const base::Value& config) const;

  const std::string& apiBaseURL() const { return apiBaseURL_; }
  const std::string& apiPathPrefix() const { return apiPathPrefix_; }
  // The exact Authorization value; "" when not signed in. Never log it.
  const std::string& bearerToken() const { return bearerToken_; }
  const std::string& subscribeURL() const { return subscribeURL_; }

 private:
  base::Result<base::http::Response> fetchConfiguration(std::string_view path, std::string_view accept) const;

  std::string apiBaseURL_;
  std::string apiPathPrefix_;
  std::string bearerToken_;
  std::string authData_;
  std::string token_;
  bool isAdmin_ = false;
  std::string subscribeURL_;
  std::optional<UserInfo> userInfo_;
  std::optional<SubscribeInfo> subscribeInfo_;
  std::unique_ptr<base::http::Client> httpClient_;
};

// An adapter with its own HTTP client: 30 s for each whole request,
// connections reused, proxy settings from the environment, certificates
// verified.
std::unique_ptr<Adapter> NewAdapter(std::string apiBaseURL, std::string apiPathPrefix, std::stop_token stop = {});

// The form of a credential in log lines: it shows none of its characters.
std::string maskCredential(std::string_view credential);

}  // namespace xboard
