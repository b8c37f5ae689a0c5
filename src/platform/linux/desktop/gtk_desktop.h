#pragma once
// The desktop through GTK 3: one window holding a WebKitGTK view of the
// client's own loopback page, and AppIndicator tray icons.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace platform::desktop {

class GtkDesktop : public Desktop {
 public:
  base::Result<void> run(const WindowOptions& options, const WindowHooks& hooks) override;
  base::Result<std::shared_ptr<TrayIcon>> addTray(TrayOptions options) override;

  void show() override;
  void hide() override;
  void unminimise() override;
  void setSize(int width, int height) override;
  void quit() override;

 private:
  void buildWindow(const WindowOptions& options);
  GtkWidget* buildWebView(const WindowOptions& options);
  // Asks the before-close hook, then ends the main loop when it allows.
  bool closeAllowed();

  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);

  GtkWidget* window_ = nullptr;
  WindowHooks hooks_;
  std::string origin_;
  std::vector<std::string> frameSources_;
  std::atomic<bool> running_{false};
};

}  // namespace platform::desktop
