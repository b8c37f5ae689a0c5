#pragma once
// The desktop facilities of the client: one native window showing a web page,
// and a tray icon with a small menu. The client's logic talks to these
// interfaces only; linux/desktop/ provides them with GTK, WebKitGTK and
// AppIndicator, and is linked only into the windowed program, so headless
// runs and tests do without a display.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace platform {

struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowOptions {
  std::string title;
  int width = 800, height = 600;
  int minWidth = 0, minHeight = 0;
  int maxWidth = 0, maxHeight = 0;  // 0: no maximum
  bool resizable = true;
  Colour background;
  std::string pageUrl;  // opened once the window exists; carries the bridge token, never logged
  std::string origin;   // the only origin the window navigates to; other links go to the system browser
  // CSP-style sources ("https://host/path/", "https://host") that the page
  // may show in frames: a frame's navigation there stays in the frame, yet
  // never becomes the window's page.
  std::vector<std::string> frameSources;
};

// The shell calls these on its own thread.
struct WindowHooks {
  std::function<void()> startup;       // before the page loads
  std::function<void()> domReady;      // the page has loaded
  std::function<bool()> beforeClose;   // true cancels the close
};

// The running window. Every operation may be called from any thread: it is
// carried out on the shell's thread.
class WindowShell {
 public:
  virtual ~WindowShell() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimise() = 0;
  virtual void setSize(int width, int height) = 0;
  // Ends run(); the before-close hook is consulted on the way.
  virtual void quit() = 0;
};

struct TrayEntry {
  std::string title;
  std::string tooltip;
  std::function<void()> clicked;  // runs on the shell's thread
};

struct TrayOptions {
  std::string_view iconPng;  // PNG bytes of the icon
  std::string tooltip;
  // The connection as the icon's title shows it after the tooltip (most
  // trays show the title on hover); setStatus changes it.
  std::string status;
  std::vector<std::optional<TrayEntry>> menu;  // none: a separator
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Removes the icon; later calls do nothing.
  virtual void quit() = 0;
  // Replaces the status in the icon's title.
  virtual void setStatus(const std::string& text) = 0;
};

class Desktop : public WindowShell {
 public:
  // Builds the window and runs the shell until quit(); hooks run on this thread.
  virtual base::Result<void> run(const WindowOptions& options, const WindowHooks& hooks) = 0;
  // Builds a tray icon; may be called from any thread once run() has started.
  virtual base::Result<std::shared_ptr<TrayIcon>> addTray(TrayOptions options) = 0;
};

// Sets what the display libraries read as they start; call it while the
// program has one thread (setting the environment races with readers), and
// only when a window will open. openDesktop() takes it back again.
void prepareDesktopEnvironment();

// The desktop of this system; fails when there is no display to open.
base::Result<std::unique_ptr<Desktop>> openDesktop();

}  // namespace platform
