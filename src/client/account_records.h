#pragma once
// Records of the account methods as they cross the bridge.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/error.h"
#include "xboard/records.h"

namespace client {

struct LoginRequest {
  std::string Email;     // "email"
  std::string Password;  // "password"
  bool RememberMe = false;  // "remember_me"
};

struct LoginResponse {
  bool Success = false;                      // "success"
  std::string Message;                       // "message"
  std::optional<xboard::PackageInfo> Data;   // "data", left out when none
  std::string AuthData;                      // "auth_data", left out when empty
  std::string Token;                         // "token", left out when empty
  bool IsAdmin = false;                      // "is_admin", left out when false
};

struct GetNodesRequest {
  std::string Token;          // "token"
  bool ForceRefresh = false;  // "force_refresh"
};

struct GetNodesResponse {
  bool Success = false;                     // "success"
  std::string Message;                      // "message", left out when empty
  std::string ErrorCode;                    // "error_code", left out when empty
  std::optional<xboard::PackageInfo> Data;  // "data", left out when none
};

base::Result<LoginRequest> loginRequestFromJson(const nlohmann::json& json);
base::Result<GetNodesRequest> getNodesRequestFromJson(const nlohmann::json& json);
nlohmann::json toJson(const LoginResponse& response);
nlohmann::json toJson(const GetNodesResponse& response);

}  // namespace client
