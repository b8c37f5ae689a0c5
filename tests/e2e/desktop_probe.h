#pragma once
// What a person at the desktop sees, clicks and types, for tests under Xvfb
// and a private D-Bus session: top-level windows by title, the keyboard
// (real key events through XTest), a screenshot, and the tray menu's entries.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace desktop_testing {

struct Rgb {
  unsigned char red, green, blue;
};

class Display {
 public:
  Display();  // the display named by DISPLAY; throws when there is none
  ~Display();
  // A top-level window whose title is `title`.
  std::optional<::Window> findWindow(const std::string& title);
  bool isShown(::Window window);
  // Asks the window to close, as a window manager's close button does.
  void close(::Window window);
  // Gives the window the keyboard, as clicking on its title would.
  void focus(::Window window);
  // Types printable ASCII text on the server's keyboard layout, Shift
  // included, into whatever has the keyboard; throws for a character that
  // no key types.
  void type(const std::string& text);
  // Presses and releases the key with this keysym name ("Return", "Tab").
  void press(const std::string& keyName);
  // Saves the whole screen as PNG; how many pixels have exactly each of
  // `colours`, in their order.
  std::vector<long> screenshot(const std::string& pngPath, const std::vector<Rgb>& colours);

 private:
  ::Display* display_;
};

// Clicks the tray menu entry labelled `label` of the indicator `id` on the
// session bus (without waiting for the menu's answer); false when no such
// indicator or entry is there. Check the click's effect, not this result alone.
bool clickTrayEntry(const std::string& id, const std::string& label);

// The titles of the indicators `id` on the session bus (one per running
// program), which trays show on hover.
std::vector<std::string> trayTitles(const std::string& id);

}  // namespace desktop_testing
