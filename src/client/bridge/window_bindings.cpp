#include "client/bridge/window_bindings.h"

namespace client::bridge {
namespace {

struct WindowSize {
  int width = 0;
  int height = 0;
};

base::Result<WindowSize> windowSizeFromJson(const nlohmann::json& argument) {
  if (!argument.is_object()) return base::fail("WindowSetSize: argument must be an object");
  WindowSize size;
  for (auto [key, field] : {std::pair{"width", &size.width}, std::pair{"height", &size.height}}) {
    const auto value = argument.find(key);
    if (value == argument.end() || !value->is_number_integer() || *value < 1 || *value > 100000) {
      return base::fail(std::string("WindowSetSize: ") + key + " must be a positive whole number");
    }
    *field = value->get<int>();
  }
  return size;
}

// Runs `work` on the window shell once there is one; answers null like
// App's methods without a result.
template <class Work>
Handler onShell(App& app, Work work) {
  return withoutArgument([&app, work] {
    if (auto* shell = app.windowShell()) work(*shell);
    return nlohmann::json();
  });
}

}  // namespace

void registerWindowMethods(MethodRegistry& registry, App& app) {
  registry.add("WindowShow", onShell(app, [](platform::WindowShell& shell) {
                 shell.show();
                 shell.unminimise();
               }));
  registry.add("WindowHide", onShell(app, [](platform::WindowShell& shell) { shell.hide(); }));
  registry.add("WindowSetSize", withArgument(windowSizeFromJson, [&app](const WindowSize& size) {
                 if (auto* shell = app.windowShell()) shell->setSize(size.width, size.height);
                 return nlohmann::json();
               }));
}

}  // namespace client::bridge
