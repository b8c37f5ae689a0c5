#include "platform/linux/desktop/shell_thread.h"

#include <glib.h>

#include <memory>

namespace platform::desktop {

void onShellThread(std::function<void()> work) {
  if (g_main_context_is_owner(nullptr)) {
    work();
    return;
  }
  // Queued even when no thread runs the loop just now (before it starts,
  // after it ends): g_main_context_invoke would then take the context and
  // run GTK on the caller's thread.
  auto* task = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace platform::desktop
