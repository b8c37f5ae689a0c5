#include "client/headless_run.h"

#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "base/files.h"
#include "base/log.h"
#include "client/bridge/app_bindings.h"
#include "client/bridge/server.h"

namespace client {
namespace {

// SIGINT and SIGTERM caught by a handler rather than blocked by a signal
// mask: programs the client starts would inherit the mask, and a core that
// ignores SIGTERM is no good. Signals that come before wait() are kept.
class TerminationSignals {
 public:
  TerminationSignals() : signals_(io_, SIGINT, SIGTERM) {}
  int wait() {
    int received = 0;
    signals_.async_wait([&received](const boost::system::error_code&, int number) { received = number; });
    io_.run();
    return received;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::signal_set signals_;
};

}  // namespace

int runHeadless(App& app, const CommandLine& options) {
  TerminationSignals termination;  // before anyone can learn the address
  bridge::MethodRegistry methods;
  bridge::registerAppMethods(methods, app);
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
  const int signal = termination.wait();
  base::logf("[main] 🔄 收到信号 {}，正在退出", signal == SIGINT ? "SIGINT" : "SIGTERM");
  server.stop();
  return 0;
}

}  // namespace client
