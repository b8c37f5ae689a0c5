#include "client/account_records.h"

#include "client/bridge_json.h"

namespace client {

base::Result<LoginRequest> loginRequestFromJson(const nlohmann::json& json) {
  if (auto shape = bridge::expectObject(json, "LoginRequest"); !shape) return std::unexpected(shape.error());
  LoginRequest request;
  bridge::FieldReader reader(json, "LoginRequest");
  reader.read("email", request.Email);
  reader.read("password", request.Password);
  reader.read("remember_me", request.RememberMe);
  if (auto checked = reader.result(); !checked) return std::unexpected(checked.error());
  return request;
}

base::Result<GetNodesRequest> getNodesRequestFromJson(const nlohmann::json& json) {
  if (auto shape = bridge::expectObject(json, "GetNodesRequest"); !shape) return std::unexpected(shape.error());
  GetNodesRequest request;
  bridge::FieldReader reader(json, "GetNodesRequest");
  reader.read("token", request.Token);
  reader.read("force_refresh", request.ForceRefresh);
  if (auto checked = reader.result(); !checked) return std::unexpected(checked.error());
  return request;
}

nlohmann::json toJson(const LoginResponse& response) {
  nlohmann::json json = {{"success", response.Success}, {"message", response.Message}};
  if (response.Data) json["data"] = xboard::toJson(*response.Data);
  if (!response.AuthData.empty()) json["auth_data"] = response.AuthData;
  if (!response.Token.empty()) json["token"] = response.Token;
  if (response.IsAdmin) json["is_admin"] = true;
  return json;
}

nlohmann::json toJson(const GetNodesResponse& response) {
  nlohmann::json json = {{"success", response.Success}};
  if (!response.Message.empty()) json["message"] = response.Message;
  if (!response.ErrorCode.empty()) json["error_code"] = response.ErrorCode;
  if (response.Data) json["data"] = xboard::toJson(*response.Data);
  return json;
}

}  // namespace client
