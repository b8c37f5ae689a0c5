#pragma once
// The remote API list: which panel base URLs to use and the API path prefix.
// Published at several mirror URLs; the first usable document wins.

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"

namespace config {

struct OSSConfig {
  std::vector<std::string> API;
  std::string Path;

  bool operator==(const OSSConfig&) const = default;
};

// Tries each URL in order; mirrors that fail in any way are passed over
// silently. Never cached. Fails with "无法从任何 OSS URL 加载配置". A stop
// request ends the mirror under way and passes over the rest.
inline constexpr std::chrono::milliseconds kMirrorTimeout = std::chrono::seconds(30);
base::Result<OSSConfig> LoadOSSConfig(const std::vector<std::string>& urls,
                                      std::chrono::milliseconds timeout = kMirrorTimeout, std::stop_token stop = {});

// One GET with an overall limit, a fresh connection pool and no proxy.
// Gives the body on 200 and "HTTP 错误: %d" on any other status.
base::Result<std::string> httpGet(const std::string& url, std::chrono::milliseconds timeout = kMirrorTimeout,
                                  std::stop_token stop = {});

// {"api": [...], "path": "..."}; other keys ignored, wrong types fail.
base::Result<OSSConfig> parseOSSConfig(std::string_view json);

}  // namespace config
