// The panel's JSON answers as the client decodes them (Go's encoding/json
// rules): the envelope, the sign-in record and the subscription record.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "xboard/go_json.h"
#include "xboard/records.h"

namespace {

void readSignIn(const nlohmann::json& json) {
  xboard::gojson::ObjectReader reader(json, "xboard.LoginResponse", "LoginResponse");
  std::string status, message, token, authData;
  bool isAdmin = false;
  nlohmann::json any;
  reader.text("status", status);
  reader.text("message", message);
  reader.any("error", any);
  if (const nlohmann::json* data = reader.nested("data")) {
    xboard::gojson::ObjectReader dataReader(*data, "struct { Token string }", reader.fieldPath("data"));
    dataReader.text("token", token);
    dataReader.text("auth_data", authData);
    dataReader.boolean("is_admin", isAdmin);
    reader.adopt(dataReader.result());
  }
  (void)reader.result();
}

void readSubscription(const nlohmann::json& json) {
  auto info = xboard::subscribeInfoFromJson(json);
  if (!info) return;
  // What the page receives must itself decode to the same record.
  const nlohmann::json sent = xboard::toJson(*info);
  (void)sent.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto again = xboard::subscribeInfoFromJson(sent);
  FUZZ_CHECK(again.has_value(), "a record sent to the page decodes again");
  FUZZ_CHECK(*again == *info, "a record sent to the page decodes to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto json = xboard::gojson::parseJson(body);
  if (!json) return 0;
  (void)xboard::gojson::jsonKindName(*json);
  (void)xboard::gojson::valueTypeError(*json, "xboard.LoginResponse");
  readSignIn(*json);
  readSubscription(*json);
  if (json->is_object() && json->contains("data")) readSubscription((*json)["data"]);
  return 0;
}
