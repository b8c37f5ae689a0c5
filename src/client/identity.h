#pragma once
#include "config/app_config.h"

namespace client {

// The program entry's identity: template defaults with the environment, then
// build-time values, falling back on the project file "tessel.json".
config::AppConfig settleProgramIdentity();

}  // namespace client
