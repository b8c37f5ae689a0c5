#include "platform/linux/desktop/gtk_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <filesystem>
#include <list>

#include "base/files.h"
#include "platform/linux/desktop/shell_thread.h"

namespace platform::desktop {
namespace {

constexpr const char* kIconName = "korvath-vpn-tray";

// AppIndicator takes icons by name from a theme folder, so the icon's bytes
// go into a private folder of their own for the icon's lifetime.
base::Result<std::string> writeIconFolder(std::string_view png) {
  GError* error = nullptr;
  gchar* folder = g_dir_make_tmp("korvath-tray-XXXXXX", &error);
  if (!folder) {
    auto failed = base::fail(std::string("cannot make the icon folder: ") + error->message);
    g_error_free(error);
    return failed;
  }
  std::string path = folder;
  g_free(folder);
  if (auto written = base::writeFileAtomic(path + "/" + kIconName + ".png", png, base::kSealedFileMode); !written) {
    return std::unexpected(written.error());
  }
  return path;
}

std::string titleWith(const std::string& title, const std::string& status) {
  return status.empty() ? title : title + " · " + status;
}

class GtkTray : public TrayIcon {
 public:
  GtkTray(AppIndicator* indicator, std::string title, std::string iconFolder, std::list<std::function<void()>> actions)
      : indicator_(indicator),
        title_(std::move(title)),
        iconFolder_(std::move(iconFolder)),
        actions_(std::move(actions)) {}
  ~GtkTray() override { quit(); }

  void quit() override {
    if (quit_.exchange(true)) return;
    AppIndicator* indicator = indicator_;
    std::string folder = iconFolder_;
    onShellThread([indicator, folder] {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
  }

  std::list<std::function<void()>>& actions() { return actions_; }

  // Queued before a quit's removal, so the indicator still exists when it runs.
  void setStatus(const std::string& text) override {
    if (quit_) return;
    onShellThread([indicator = indicator_, title = titleWith(title_, text)] {
      app_indicator_set_title(indicator, title.c_str());
    });
  }

 private:
  AppIndicator* indicator_;
  std::string title_;
  std::string iconFolder_;
  std::list<std::function<void()>> actions_;  // stable addresses for the menu's signal handlers
  std::atomic<bool> quit_{false};
};

void onActivate(GtkMenuItem*, gpointer action) { (*static_cast<std::function<void()>*>(action))(); }

}  // namespace

base::Result<std::shared_ptr<TrayIcon>> buildTray(TrayOptions options) {
  auto folder = writeIconFolder(options.iconPng);
  if (!folder) return base::fail("tray icon: ", folder.error());
  AppIndicator* indicator = app_indicator_new_with_path("korvath-vpn", kIconName,
                                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder->c_str());
  app_indicator_set_title(indicator, titleWith(options.tooltip, options.status).c_str());
  std::list<std::function<void()>> actions;
  GtkWidget* menu = gtk_menu_new();
  for (auto& entry : options.menu) {
    if (!entry) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = gtk_menu_item_new_with_label(entry->title.c_str());
    gtk_widget_set_tooltip_text(item, entry->tooltip.c_str());
    actions.push_back(std::move(entry->clicked));
    g_signal_connect(item, "activate", G_CALLBACK(onActivate), &actions.back());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::make_shared<GtkTray>(indicator, options.tooltip, *folder, std::move(actions));
}

}  // namespace platform::desktop
