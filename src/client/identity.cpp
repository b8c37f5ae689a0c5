#include "client/identity.h"

#include "platform/paths.h"

namespace client {

config::AppConfig settleProgramIdentity() {
  auto projectFile = config::readProjectFile(config::projectFileCandidates(platform::executablePath()));
  return config::settleIdentity(config::GetConfig(), config::buildTimeValues(), projectFile);
}

}  // namespace client
