// korvath-client: settles the identity, builds the application object and
// runs it in its window with a tray icon, or headless.

#include <cstdio>
#include <cstdlib>

#include "base/files.h"
#include "base/log.h"
#include "client/app.h"
#include "client/command_line.h"
#include "client/headless_run.h"
#include "client/identity.h"
#include "platform/desktop.h"
#include "platform/memory.h"
#include "client/window_run.h"
#include "platform/single_instance.h"

namespace {

bool hasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// One client per configuration folder; a second start shows the first
// one's window. A failed claim is logged and the client runs anyway.
base::Result<platform::InstanceClaim> claimInstance(client::App& app) {
  if (auto made = base::makeDirectories(app.configDir()); !made) return std::unexpected(made.error());
  return platform::claimSingleInstance(app.configDir() + "/korvath-client.sock", [&app] {
    if (auto* shell = app.windowShell()) {
      shell->show();
      shell->unminimise();
    }
  });
}

int runClient(client::App& app, const client::CommandLine& options) {
  if (options.headless) return client::runHeadless(app, options);
  if (!hasDisplay()) {
    base::log("[main] ⚠️ 没有图形显示 (DISPLAY/WAYLAND_DISPLAY 未设置)，以无窗口模式运行 (--headless)");
    return client::runHeadless(app, options);
  }
  return client::runWindowed(app, options);
}

int runProgram(int argc, char** argv) {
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
  if (!options->headless && hasDisplay()) platform::prepareDesktopEnvironment();  // still one thread
  auto app = client::NewApp(client::settleProgramIdentity());
  const auto& identity = app->appConfig();
  base::logf("[main] {} {} ({}), configuration in {}", identity.ProductName, identity.Version, identity.AppID,
             app->configDir());
  auto claim = claimInstance(*app);
  if (!claim) {
    base::logf("[main] ⚠️ 无法确认是否已有客户端在运行: {}", claim.error().message());
  } else if (claim->forwarded) {
    base::log("[main] ℹ️ 客户端已在运行，已显示它的窗口");
    return 0;
  }
  return runClient(*app, *options);
}

}  // namespace

int main(int argc, char** argv) {
  platform::keepFreedMemoryForReuse();  // before any other thread starts
  base::failWritesPastFileSizeLimit();   // a save past RLIMIT_FSIZE reports EFBIG and keeps the old file
  // Every thread of ours is joined by the time this returns.
  return runProgram(argc, argv);
}
