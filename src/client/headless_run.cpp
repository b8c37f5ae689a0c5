#include "client/headless_run.h"

#include <signal.h>

#include <chrono>

#include "base/log.h"
#include "client/page_service.h"
#include "client/startup_sequence.h"
#include "client/termination_signals.h"

namespace client {

void letQuitAnswerGo(const bridge::Server& server) { server.waitForAnswers(std::chrono::seconds(1)); }

int runHeadless(App& app, const CommandLine& options) {
  TerminationSignals termination;  // before anyone can learn the address
  runStartupSequence(app, StartupHooks{.startTunRestore = tunRestoreTask(app)});  // the core manager exists before the page can call
  PageService page(app, options);
  if (!page.start()) return 1;
  WindowlessShell shell(termination);
  app.startup(&shell);
  if (const int signal = termination.wait()) {
    base::logf("[main] 🔄 收到信号 {}，正在退出", signal == SIGINT ? "SIGINT" : "SIGTERM");
    app.Quit();
  } else {
    letQuitAnswerGo(page.server());
  }
  page.server().stop();
  app.startup(nullptr);  // the shell goes when this returns
  return 0;
}

}  // namespace client
