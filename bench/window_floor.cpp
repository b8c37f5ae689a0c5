// The least a process that shows a WebKitGTK page needs: a GTK window with
// a web view and a one-line page, drawn without OpenGL as the client's
// window is. bench/shell_startup.py --floor measures it beside the client.
// Prints "loaded" once the page has loaded and runs until killed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace {

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::puts("loaded");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // The same switches as the client's window, taken back before the web
  // view's processes start.
  setenv("GDK_GL", "disable", 1);
  setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", 1);
  if (!gtk_init_check(&argc, &argv)) return 1;
  webkit_web_context_get_default();
  unsetenv("GDK_GL");
  unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 750);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>floor</title><p>floor</p>", nullptr);
  gtk_widget_show_all(window);
  gtk_main();
}
