#pragma once
// Client of the core's REST controller on the loopback address. Requests go
// straight to 127.0.0.1, never through a proxy (the client itself points the
// system proxy at the core), and each is limited to 5 seconds in all.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/http_client.h"
#include "base/value.h"

namespace mihomo {

inline constexpr int kDefaultAPIPort = 9090;
// The delay test's target when the caller gives none: answers 204 with no content.
inline constexpr std::string_view kDefaultDelayTestURL = "http://www.gstatic.com/generate_204";
inline constexpr std::chrono::milliseconds kAPIRequestTimeout{5000};
// GET /traffic streams one line a second, the first after one second.
inline constexpr std::chrono::milliseconds kTrafficReadTimeout{3000};
inline constexpr std::size_t kTrafficLineLimit = 4096;

// Bytes per second through the core over its last whole second.
struct TrafficRate {
  std::int64_t up = 0;    // from the user's programs towards the targets
  std::int64_t down = 0;  // back to them
};

class APIClient {
 public:
  // An empty base URL stands for http://127.0.0.1:9090. An empty secret
  // sends no Authorization header.
  APIClient(std::string baseURL, std::string secret);

  const std::string& baseURL() const { return baseURL_; }

  // GET /configs: the running settings as a mapping.
  base::Result<base::Value> GetConfig() const;
  // GET /proxies/{name}/delay?url=...&timeout=...: the answer's mapping
  // ("delay" in ms, or "message"). An empty URL uses the default test URL, a
  // timeout of 0 or less 5000 ms.
  base::Result<base::Value> ProxyDelay(std::string_view name, std::string_view testURL, int timeoutMs) const;
  // GET /version.
  base::Result<base::Value> GetVersion() const;
  // GET /traffic: the stream's first line {"up":N,"down":N}, then the
  // connection is closed; the whole read is limited to kTrafficReadTimeout.
  base::Result<TrafficRate> GetTraffic() const;
  // Polls GET /version every 200 ms until it answers 200; "API wait timeout"
  // once `timeout` has passed.
  base::Result<void> WaitForAPI(std::chrono::milliseconds timeout) const;
  // PATCH /configs with `patch` as JSON; 200 or 204 is success.
  base::Result<void> PatchConfig(const base::Value& patch) const;
  // PUT /configs {"path": path}, with ?force=true when `force`.
  base::Result<void> ReloadConfig(std::string_view path, bool force) const;
  // Not offered by this client; both always fail with "not implemented".
  base::Result<void> PutConfig(const base::Value& config) const;
  base::Result<void> UpdateConfigContent(std::string_view content) const;

  // baseURL and path joined by exactly one "/".
  std::string buildURL(std::string_view path) const;

 private:
  base::Result<base::http::Request> buildRequest(std::string_view method, std::string_view path,
                                                 const base::Value* body) const;
  base::http::Request bareGet(std::string url) const;
  base::Result<base::http::Response> send(const base::http::Request& request) const;
  base::Result<void> sendUpdate(const base::http::Request& request, std::string_view failure) const;

  std::string baseURL_;
  std::string secret_;
  base::http::Client httpClient_;
  base::http::Client streamClient_;  // reads the first line of an endless answer
};

// The client for a controller on 127.0.0.1 at `port`.
std::string apiBaseURL(int port);

}  // namespace mihomo
