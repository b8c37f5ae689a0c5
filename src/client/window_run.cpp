#include "client/window_run.h"

#include <thread>

#include "base/log.h"
#include "client/bridge/captcha_sources.h"
#include "client/bridge/server.h"
#include "client/headless_run.h"
#include "client/page_service.h"
#include "client/startup_sequence.h"
#include "client/termination_signals.h"
#include "client/tray.h"

namespace client {

platform::WindowOptions windowOptions(const config::AppConfig& identity) {
  return {.title = identity.ProductName,
          .width = 800,
          .height = 750,
          .minWidth = 600,
          .minHeight = 500,
          .maxWidth = 1200,
          .maxHeight = 1000,
          .resizable = true,
          // Opaque: a GTK window is not translucent, so a see-through page
          // background would show garbage rather than the desktop.
          .background = {27, 38, 54, 255}};
}

namespace {

// The display could not be opened after all: serve on without a window.
int serveWithoutWindow(App& app, TerminationSignals& termination, const bridge::Server& server) {
  WindowlessShell shell(termination);
  app.startup(&shell);
  runStartupSequence(app, StartupHooks{.startTunRestore = tunRestoreTask(app)});
  if (termination.wait()) {
    app.Quit();
  } else {
    letQuitAnswerGo(server);
  }
  app.startup(nullptr);  // the shell goes when this returns
  return 0;
}

int runWindow(App& app, platform::Desktop& desktop, TerminationSignals& termination, const bridge::Server& server);

}  // namespace

int runWindowed(App& app, const CommandLine& options) {
  app.setStartedAtLogin(options.autostart);  // the window stays hidden until the tray shows it
  TerminationSignals termination;  // before anyone can learn the address
  PageService page(app, options, PagePort::AsLastTime);
  if (!page.start()) return 1;
  bridge::Server& server = page.server();

  // The display libraries load after the page is served: they take most of
  // the start-up time.
  auto desktop = platform::openDesktop();
  if (!desktop) {
    base::logf("[main] ⚠️ 无法打开窗口 ({})，以无窗口模式运行 (--headless)", desktop.error().message());
    const int code = serveWithoutWindow(app, termination, server);
    server.stop();
    return code;
  }
  const int code = runWindow(app, **desktop, termination, server);
  server.stop();
  return code;
}

namespace {

int runWindow(App& app, platform::Desktop& desktop, TerminationSignals& termination, const bridge::Server& server) {
  // A signal quits like the tray's Quit: disconnect first, then end.
  std::thread signalWatch([&termination, &app] {
    if (termination.wait()) app.Quit();
  });
  auto window = windowOptions(app.appConfig());
  window.pageUrl = server.pageUrl();
  window.origin = server.origin();
  window.frameSources.assign(bridge::kCaptchaFrameSources.begin(), bridge::kCaptchaFrameSources.end());
  // Uses the desktop, so it is stopped and joined here, before the desktop goes.
  std::jthread trayTask;
  const StartupHooks startupHooks{
      .postTrayReady = [&app] { app.trayReady().post(true); },
      // Waits for the ready signal, then builds the tray on the shell's thread.
      .startTrayTask =
          [&app, &desktop, &trayTask] {
            trayTask = std::jthread([&app, &desktop](std::stop_token stop) { startSystemTray(app, desktop, stop); });
          },
      .startTunRestore = tunRestoreTask(app)};
  auto ran = desktop.run(window, {.startup =
                                      [&app, &desktop, &startupHooks] {
                                        app.startup(&desktop);
                                        runStartupSequence(app, startupHooks);
                                      },
                                  .domReady = [&app] { app.platformDomReady(); },
                                  .beforeClose = [&app] { return app.platformBeforeClose(); }});
  app.startup(nullptr);  // the desktop goes when this returns
  termination.stop();
  signalWatch.join();
  trayTask.request_stop();
  if (trayTask.joinable()) trayTask.join();
  letQuitAnswerGo(server);
  if (!ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

}  // namespace client
