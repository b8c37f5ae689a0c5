#include "client/tray.h"

#include "base/log.h"
#include "client/stoppable_wait.h"
#include "client/tray_text.h"
#include "korvath_client_program_embedded.h"

namespace client {

namespace {

constexpr auto kStatusInterval = std::chrono::milliseconds(500);

// The icon's status follows the connection (the page's, a start at login's,
// a core that died) until the window run ends; a quit tray ignores it.
void followConnection(App& app, platform::TrayIcon& tray, std::stop_token stop) {
  std::string shown = getTrayStatusText(app.GetStatus());
  while (waitUnlessStopped(stop, kStatusInterval)) {
    std::string now = getTrayStatusText(app.GetStatus());
    if (now == shown) continue;
    tray.setStatus(now);
    shown = std::move(now);
  }
}

}  // namespace

std::string_view trayIconPng() { return embedded::kTrayIconPng; }

platform::TrayOptions trayOptions(App& app, std::string_view iconPng) {
  platform::TrayOptions options{
      .iconPng = iconPng, .tooltip = getTrayText("title"), .status = getTrayStatusText(app.GetStatus())};
  options.menu.push_back(platform::TrayEntry{getTrayText("showWindow"), getTrayText("showWindowTooltip"), [&app] {
                                               if (auto* shell = app.windowShell()) {
                                                 shell->show();
                                                 shell->unminimise();
                                               }
                                             }});
  options.menu.push_back(std::nullopt);
  options.menu.push_back(
      platform::TrayEntry{getTrayText("quit"), getTrayText("quitTooltip"), [&app] { app.Quit(); }});
  return options;
}

void startSystemTray(App& app, platform::Desktop& desktop, std::stop_token stop) {
  if (!app.trayReady().take(stop) && stop.stop_requested()) return;
  const std::string_view icon = trayIconPng();
  if (icon.empty()) {
    base::log("[APP] ⚠️ 无法加载系统托盘图标: build/tray-icon.png is empty");
    return;
  }
  auto tray = desktop.addTray(trayOptions(app, icon));
  if (!tray) {
    base::logf("[APP] ⚠️ 无法创建系统托盘: {}", tray.error().message());
    return;
  }
  std::shared_ptr<platform::TrayIcon> shown = *tray;
  app.setTray(std::move(*tray));
  followConnection(app, *shown, stop);
}

}  // namespace client
