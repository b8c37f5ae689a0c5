#include "client/bridge/traffic_bindings.h"

namespace client::bridge {

void registerTrafficMethods(MethodRegistry& registry, App& app) {
  registry.add("GetTrafficRate", withoutArgument([&app] { return app.GetTrafficRate(); }));
}

}  // namespace client::bridge
