#include "platform/linux/desktop/gtk_desktop.h"

#include <cstdlib>
#include <future>
#include <string_view>

#include "base/log.h"
#include "platform/linux/desktop/gtk_tray.h"
#include "platform/linux/desktop/navigation_policy.h"
#include "platform/linux/desktop/shell_thread.h"

namespace platform::desktop {
namespace {

// Links away from the client's own page open in the user's browser.
void openInBrowser(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    base::logf("[Window] ⚠️ 无法打开链接: {}", error->message);
    g_error_free(error);
  }
}

bool developerMode() {
  const char* mode = std::getenv("KORVATH_RUN_MODE");
  return mode && std::string_view(mode) == "dev";
}

}  // namespace

base::Result<void> GtkDesktop::run(const WindowOptions& options, const WindowHooks& hooks) {
  hooks_ = hooks;
  origin_ = options.origin;
  frameSources_ = options.frameSources;
  buildWindow(options);
  running_ = true;
  if (hooks_.startup) hooks_.startup();
  gtk_main();
  running_ = false;
  if (window_) gtk_widget_destroy(window_);
  window_ = nullptr;
  return {};
}

void GtkDesktop::buildWindow(const WindowOptions& options) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
  GdkGeometry limits{};
  int hints = 0;
  if (options.minWidth > 0 && options.minHeight > 0) {
    limits.min_width = options.minWidth;
    limits.min_height = options.minHeight;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (options.maxWidth > 0 && options.maxHeight > 0) {
    limits.max_width = options.maxWidth;
    limits.max_height = options.maxHeight;
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, static_cast<GdkWindowHints>(hints));
  gtk_window_set_resizable(GTK_WINDOW(window_), options.resizable);
  g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
  gtk_container_add(GTK_CONTAINER(window_), buildWebView(options));
  // The window appears when the page has loaded (the page-ready hook).
  gtk_widget_realize(window_);
}

GtkWidget* GtkDesktop::buildWebView(const WindowOptions& options) {
  GtkWidget* view = webkit_web_view_new();
  WebKitWebView* web = WEBKIT_WEB_VIEW(view);
  const GdkRGBA background{options.background.red / 255.0, options.background.green / 255.0,
                           options.background.blue / 255.0, options.background.alpha / 255.0};
  webkit_web_view_set_background_color(web, &background);
  WebKitSettings* settings = webkit_web_view_get_settings(web);
  webkit_settings_set_enable_developer_extras(settings, developerMode());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), this);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
  webkit_web_view_load_uri(web, options.pageUrl.c_str());
  gtk_widget_show(view);
  return view;
}

gboolean GtkDesktop::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  return !static_cast<GtkDesktop*>(self)->closeAllowed();
}

bool GtkDesktop::closeAllowed() {
  if (hooks_.beforeClose && hooks_.beforeClose()) return false;
  gtk_main_quit();
  return true;
}

void GtkDesktop::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* desktop = static_cast<GtkDesktop*>(self);
  if (event == WEBKIT_LOAD_FINISHED && desktop->hooks_.domReady) desktop->hooks_.domReady();
}

// Navigations (of the window's page and of its frames alike) go where
// navigation_policy.h says; a frame source that answers as the window's page
// is taken back at its answer.
gboolean GtkDesktop::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
  auto* desktop = static_cast<GtkDesktop*>(self);
  const char* uri = nullptr;
  NavigationChoice choice = NavigationChoice::Stay;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    choice = choiceBeforeLoading(uri ? uri : "", desktop->origin_, desktop->frameSources_);
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(answer));
    choice = choiceOnAnswer(uri ? uri : "", desktop->origin_,
                            webkit_response_policy_decision_is_main_frame_main_resource(answer));
  }
  if (choice == NavigationChoice::Stay) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (uri) openInBrowser(uri);
  return TRUE;
}

gboolean GtkDesktop::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

GtkWidget* GtkDesktop::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && !sameOrigin(uri, static_cast<GtkDesktop*>(self)->origin_)) openInBrowser(uri);
  return nullptr;  // no second window
}

base::Result<std::shared_ptr<TrayIcon>> GtkDesktop::addTray(TrayOptions options) {
  // Built on the GTK thread; the caller waits for the outcome.
  auto outcome = std::make_shared<std::promise<base::Result<std::shared_ptr<TrayIcon>>>>();
  auto built = outcome->get_future();
  onShellThread([outcome, options = std::move(options)]() mutable { outcome->set_value(buildTray(std::move(options))); });
  return built.get();
}

void GtkDesktop::show() {
  onShellThread([this] {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
  });
}

void GtkDesktop::hide() {
  onShellThread([this] {
    if (window_) gtk_widget_hide(window_);
  });
}

void GtkDesktop::unminimise() {
  onShellThread([this] {
    if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
  });
}

void GtkDesktop::setSize(int width, int height) {
  onShellThread([this, width, height] {
    if (window_) gtk_window_resize(GTK_WINDOW(window_), width, height);
  });
}

void GtkDesktop::quit() {
  onShellThread([this] {
    if (running_) closeAllowed();
  });
}

}  // namespace platform::desktop

// The module's one entry point (desktop_loader.cpp): nullptr when GTK
// cannot open the display. GTK and WebKit read the environment that the
// program prepared for them here, before the loader takes it back.
extern "C" __attribute__((visibility("default"))) platform::Desktop* korvath_open_desktop() {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  webkit_web_context_get_default();
  return new platform::desktop::GtkDesktop();
}
