#pragma once
// Records of the page's network helpers as they cross the bridge.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/oss_config.h"

namespace client {

struct HTTPProxyRequest {
  std::string Method;                          // "method"
  std::string URL;                             // "url"
  std::map<std::string, std::string> Headers;  // "headers"
  std::string Body;                            // "body"
};

struct HTTPProxyResponse {
  bool Success = false;                                      // "success"
  std::string Message;                                       // "message"
  int Status = 0;                                            // "status"
  std::optional<std::map<std::string, std::string>> Headers; // "headers", null without a response
  std::string Body;                                          // "body"
};

struct GetOSSConfigRequest {
  std::vector<std::string> OSSURLs;  // "oss_urls"
};

struct GetOSSConfigResponse {
  bool Success = false;                    // "success"
  std::string Message;                     // "message"
  std::optional<config::OSSConfig> Data;   // "data", left out when none
};

struct GetOfficialAppsConfigRequest {
  std::vector<std::string> URLs;  // "urls"
};

struct GetOfficialAppsConfigResponse {
  bool Success = false;                 // "success"
  std::string Message;                  // "message"
  std::optional<nlohmann::json> Data;   // "data", the document as received; left out when none
};

base::Result<HTTPProxyRequest> httpProxyRequestFromJson(const nlohmann::json& json);
base::Result<GetOSSConfigRequest> getOSSConfigRequestFromJson(const nlohmann::json& json);
base::Result<GetOfficialAppsConfigRequest> getOfficialAppsConfigRequestFromJson(const nlohmann::json& json);
nlohmann::json toJson(const HTTPProxyResponse& response);
nlohmann::json toJson(const GetOSSConfigResponse& response);
nlohmann::json toJson(const GetOfficialAppsConfigResponse& response);
nlohmann::json toJson(const config::OSSConfig& config);

}  // namespace client
