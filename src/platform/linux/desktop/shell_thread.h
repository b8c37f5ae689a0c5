#pragma once
// Work handed to the GTK thread from any thread: GTK is single-threaded, and
// the bridge's calls and the tray's quit run elsewhere.

#include <functional>

namespace platform::desktop {

// Runs `work` on the thread of GTK's main loop, at once when already there.
void onShellThread(std::function<void()> work);

}  // namespace platform::desktop
