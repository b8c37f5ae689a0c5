#include "client/window_run.h"

#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "client/bridge/app_bindings.h"
#include "client/bridge/server.h"
#include "client/bridge/window_bindings.h"
#include "client/headless_run.h"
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

// Without a window the page's Quit ends the wait as a signal does.
class WindowlessShell : public platform::WindowShell {
 public:
  explicit WindowlessShell(TerminationSignals& termination) : termination_(termination) {}
  void show() override {}
  void hide() override {}
  void unminimise() override {}
  void setSize(int, int) override {}
  void quit() override { termination_.stop(); }

 private:
  TerminationSignals& termination_;
};

// The display could not be opened after all: serve on without a window.
int serveWithoutWindow(App& app, TerminationSignals& termination) {
  WindowlessShell shell(termination);
  app.startup(&shell);
  runStartupSequence(app, StartupHooks{.startTunRestore = tunRestoreTask(app)});
  if (termination.wait()) {
    app.Quit();
  } else {
    letQuitAnswerGo();
  }
  return 0;
}

int runWindow(App& app, platform::Desktop& desktop, TerminationSignals& termination, const bridge::Server& server);

}  // namespace

int runWindowed(App& app, const CommandLine& options) {
  TerminationSignals termination;  // before anyone can learn the address
  bridge::MethodRegistry methods;
  bridge::registerAppMethods(methods, app);
  bridge::registerWindowMethods(methods, app);
  bridge::Server server(methods, bridge::PageBundle::embedded(), {.listen = options.listen});
  if (auto started = server.start(); !started) {
    base::logf("[main] ❌ 无法启动界面服务: {}", started.error().message());
    return 1;
  }
  if (!options.urlFile.empty()) {
    if (auto written = base::writeFileAtomic(options.urlFile, server.pageUrl() + "\n", base::kSealedFileMode);
        !written) {
      base::logf("[main] ❌ 无法写入界面地址文件: {}", written.error().message());
      return 1;
    }
  }
  base::logf("[main] ✅ 界面服务已启动: {}/", server.origin());

  // The display libraries load after the page is served: they take most of
  // the start-up time.
  auto desktop = platform::openDesktop();
  if (!desktop) {
    base::logf("[main] ⚠️ 无法打开窗口 ({})，以无窗口模式运行 (--headless)", desktop.error().message());
    const int code = serveWithoutWindow(app, termination);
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
  const StartupHooks startupHooks{
      .postTrayReady = [&app] { app.trayReady().post(true); },
      // Waits for the ready signal, then builds the tray on the shell's thread.
      .startTrayTask = [&app, &desktop] { std::thread(startSystemTray, std::ref(app), std::ref(desktop)).detach(); },
      .startTunRestore = tunRestoreTask(app)};
  auto ran = desktop.run(window, {.startup =
                                      [&app, &desktop, &startupHooks] {
                                        app.startup(&desktop);
                                        runStartupSequence(app, startupHooks);
                                      },
                                  .domReady = [&app] { app.platformDomReady(); },
                                  .beforeClose = [&app] { return app.platformBeforeClose(); }});
  termination.stop();
  signalWatch.join();
  letQuitAnswerGo();
  if (!ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

}  // namespace client
