#include "service/command_handler.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace service {
namespace {

using Json = nlohmann::ordered_json;

bool readMember(const nlohmann::json& object, const char* key, std::string& target) {
  auto member = object.find(key);
  if (member == object.end() || member->is_null()) return true;
  if (!member->is_string()) return false;
  target = member->get<std::string>();
  return true;
}

void startCore(const PipeCommand& command, CoreRunner& runner, const ReplySink& reply) {
  reply(statusReply("connecting", "Starting kernel..."));
  // A path would let a request point the root core at any file: the
  // configuration comes only as data, which the client always sends.
  base::Result<void> started =
      command.ConfigData.empty() ? base::fail("config path refused: the service takes the configuration only as configData")
                                 : runner.StartWithData(command.SingboxPath, command.ConfigData);
  if (started) {
    reply(statusReply("started", "kernel started successfully"));
  } else {
    reply(errorReply("kernel failed to start: " + started.error().message()));
  }
}

}  // namespace

std::optional<PipeCommand> decodeCommand(std::string_view text) {
  nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  PipeCommand command;
  bool valid = readMember(object, "cmd", command.Cmd) && readMember(object, "configPath", command.ConfigPath) &&
               readMember(object, "configData", command.ConfigData) &&
               readMember(object, "singboxPath", command.SingboxPath);
  if (!valid) return std::nullopt;
  return command;
}

std::string statusReply(std::string_view status, std::string_view message) {
  return Json{{"type", "status"}, {"status", status}, {"message", message}}.dump(-1, ' ', false,
                                                                                 Json::error_handler_t::replace);
}

// The JSON encoder escapes backslashes (doubled) and quotes alike, so error
// texts with paths or quotes always give a valid reply.
std::string errorReply(std::string_view message) {
  return Json{{"type", "error"}, {"message", message}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void handleRequest(const Request& request, CoreRunner& runner, const ReplySink& reply) {
  if (request.end == RequestEnd::TooLarge) {
    reply(errorReply(fmt::format("request too large: the limit is {} MiB", kMaxRequestBytes >> 20)));
    return;
  }
  auto command = request.end == RequestEnd::NotJson ? std::nullopt : decodeCommand(request.text);
  if (!command) {
    reply(errorReply("invalid json"));
  } else if (command->Cmd == "CoreON") {
    if (command->SingboxPath.empty()) {
      reply(errorReply("missing singboxPath"));
    } else if (command->ConfigData.empty() && command->ConfigPath.empty()) {
      reply(errorReply("missing configPath or configData"));
    } else {
      startCore(*command, runner, reply);
    }
  } else if (command->Cmd == "CoreOFF") {
    runner.Stop();
    reply(statusReply("exited", "kernel stopped"));
  } else {
    reply(errorReply("unknown command"));
  }
}

}  // namespace service
