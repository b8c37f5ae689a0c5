#include "client/headless_run.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "base/log.h"
#include "client/page_service.h"
#include "client/startup_sequence.h"
#include "client/termination_signals.h"

namespace client {

void letQuitAnswerGo() {
  // Quit came from a call whose answer is still on its way to the page;
  // stopping the server at once would cut it off.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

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
    letQuitAnswerGo();
  }
  page.server().stop();
  return 0;
}

}  // namespace client
