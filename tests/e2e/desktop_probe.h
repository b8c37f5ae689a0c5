#pragma once
// What a person at the desktop sees and clicks, for tests under Xvfb and a
// private D-Bus session: top-level windows by title, a screenshot, and the
// tray menu's entries.

#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace desktop_testing {

class Display {
 public:
  Display();  // the display named by DISPLAY; throws when there is none
  ~Display();
  // A top-level window whose title is `title`.
  std::optional<::Window> findWindow(const std::string& title);
  bool isShown(::Window window);
  // Asks the window to close, as a window manager's close button does.
  void close(::Window window);
  // Saves the whole screen as PNG; returns how many pixels have exactly this colour.
  long screenshot(const std::string& pngPath, unsigned char red, unsigned char green, unsigned char blue);

 private:
  ::Display* display_;
};

// Clicks the tray menu entry labelled `label` of the indicator `id` on the
// session bus; false when no such indicator or entry is there.
bool clickTrayEntry(const std::string& id, const std::string& label);

}  // namespace desktop_testing
