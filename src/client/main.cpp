// korvath-client: settles the identity, builds the application object and
// serves the page and its bridge. The native window attaches here.

#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "client/app.h"
#include "client/command_line.h"
#include "client/headless_run.h"
#include "client/identity.h"

namespace {

bool hasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
  auto options = client::parseCommandLine(argc, argv);
  if (!options) {
    std::fprintf(stderr, "korvath-client: %s\n\n%s", options.error().message().c_str(), client::usageText().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(client::usageText().c_str(), stdout);
    return 0;
  }
  if (options->version) {
    base::setLogSink([](std::string_view) {});  // only the version on standard output
    std::printf("korvath-client %s\n", client::settleProgramIdentity().Version.c_str());
    return 0;
  }
  auto app = client::NewApp(client::settleProgramIdentity());
  const auto& identity = app->appConfig();
  base::logf("[main] {} {} ({}), configuration in {}", identity.ProductName, identity.Version, identity.AppID,
             app->configDir());
  if (!options->headless) {
    base::log(hasDisplay() ? "[main] ⚠️ 窗口尚未实现，以无窗口模式运行 (--headless)"
                           : "[main] ⚠️ 没有图形显示 (DISPLAY/WAYLAND_DISPLAY 未设置)，以无窗口模式运行 (--headless)");
  }
  return client::runHeadless(*app, *options);
}
