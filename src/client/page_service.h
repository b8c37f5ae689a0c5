#pragma once
// What the headless and the windowed run share: the page's server on
// loopback with every bound method, and a stand-in window for runs without
// one.

#include <cstdint>
#include <string>

#include "client/app.h"
#include "client/bridge/method_registry.h"
#include "client/bridge/server.h"
#include "client/command_line.h"
#include "client/termination_signals.h"
#include "platform/desktop.h"

namespace client {

// Which loopback port the page gets when --listen names none.
enum class PagePort {
  AnyFree,     // a new one at each start (headless runs, tools and tests)
  AsLastTime,  // the window's: the last start's port when it is free, so the page keeps its storage (page_port.h)
};

class PageService {
 public:
  PageService(App& app, const CommandLine& options, PagePort pagePort = PagePort::AnyFree);
  PageService(const PageService&) = delete;
  PageService& operator=(const PageService&) = delete;

  // Serves, then hands the page's address to --url-file; false after
  // logging why not.
  bool start();
  bridge::Server& server() { return server_; }

 private:
  std::string urlFile_;
  std::string portDir_;               // where the port is remembered; empty: it is not
  std::uint16_t rememberedPort_ = 0;  // the last start's, 0 for none
  bridge::MethodRegistry methods_;
  bridge::Server server_;
};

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

}  // namespace client
