// App's side of the window shell: the start-up, page-ready and before-close
// hooks, ShowWindow, and the quit path shared by the page and the tray.

#include "base/log.h"
#include "client/app.h"

namespace client {

void App::startup(platform::WindowShell* ctx) {
  ctx_ = ctx;
  // The page serves before the shell is handed over: a Quit that came
  // first found no shell to end, and ends this one.
  if (ctx && quitRequested_) ctx->quit();
}

void App::platformDomReady() {
  if (startedAtLogin_) return;  // the page runs hidden; the tray shows the window
  if (auto* shell = ctx_.load()) {
    shell->show();
    shell->unminimise();
  }
}

bool App::platformBeforeClose() {
  if (quitRequested_) {
    prepareForQuit();
    return false;
  }
  if (auto* shell = ctx_.load()) shell->hide();
  return true;
}

void App::ShowWindow() {
  if (auto* shell = ctx_.load()) shell->unminimise();
}

void App::Quit() {
  quitRequested_ = true;
  prepareForQuit();
  if (auto* shell = ctx_.load()) shell->quit();
}

void App::prepareForQuit() {
  // Page and tray may both quit at once: the second caller waits here until
  // the first has disconnected, then finds nothing left to do.
  std::call_once(quitOnce_, [this] {
    networkStop_.request_stop();  // before the disconnect, which needs no network
    disconnectOnQuit();
    std::shared_ptr<platform::TrayIcon> tray;
    {
      std::lock_guard lock(trayMutex_);
      trayQuit_ = true;
      tray = std::move(tray_);
    }
    if (tray) tray->quit();
  });
}

void App::setTray(std::shared_ptr<platform::TrayIcon> tray) {
  {
    std::lock_guard lock(trayMutex_);
    if (!trayQuit_) {
      tray_ = std::move(tray);
      return;
    }
  }
  tray->quit();  // built while quitting: gone at once
}

// Stops the core and clears the system proxy before the program ends. A
// connect under way finishes first, so its proxy is not left behind; a
// sign-in under way does not hold the quit.
void App::disconnectOnQuit() {
  std::lock_guard connection(connectionMutex_);
  if (!connected()) return;
  auto result = disconnectLocked();
  if (!result.Success) base::logf("[APP] ⚠️ 退出前断开连接失败: {}", result.Message);
}

bool App::connected() const {
  std::lock_guard lock(stateMutex_);
  return isConnected_;
}

}  // namespace client
