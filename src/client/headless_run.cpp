#include "client/headless_run.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "client/bridge/app_bindings.h"
#include "client/bridge/server.h"
#include "client/startup_sequence.h"
#include "client/bridge/window_bindings.h"
#include "client/termination_signals.h"

namespace client {
namespace {

// Quit from the page ends the headless run like a signal does.
class HeadlessShell : public platform::WindowShell {
 public:
  explicit HeadlessShell(TerminationSignals& termination) : termination_(termination) {}
  void show() override {}
  void hide() override {}
  void unminimise() override {}
  void setSize(int, int) override {}
  void quit() override { termination_.stop(); }

 private:
  TerminationSignals& termination_;
};

}  // namespace

void letQuitAnswerGo() {
  // Quit came from a call whose answer is still on its way to the page;
  // stopping the server at once would cut it off.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

int runHeadless(App& app, const CommandLine& options) {
  TerminationSignals termination;  // before anyone can learn the address
  runStartupSequence(app, StartupHooks{.startTunRestore = tunRestoreTask(app)});  // the core manager exists before the page can call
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
  // The address without its token: the token only goes to the URL file.
  base::logf("[main] ✅ 界面服务已启动: {}/", server.origin());
  HeadlessShell shell(termination);
  app.startup(&shell);
  if (const int signal = termination.wait()) {
    base::logf("[main] 🔄 收到信号 {}，正在退出", signal == SIGINT ? "SIGINT" : "SIGTERM");
    app.Quit();
  } else {
    letQuitAnswerGo();
  }
  server.stop();
  return 0;
}

}  // namespace client
