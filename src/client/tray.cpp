#include "client/tray.h"

#include "base/log.h"
#include "client/tray_text.h"
#include "korvath_client_program_embedded.h"

namespace client {

std::string_view trayIconPng() { return embedded::kTrayIconPng; }

platform::TrayOptions trayOptions(App& app, std::string_view iconPng) {
  platform::TrayOptions options{.iconPng = iconPng, .tooltip = getTrayText("title")};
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
  app.setTray(std::move(*tray));
}

}  // namespace client
