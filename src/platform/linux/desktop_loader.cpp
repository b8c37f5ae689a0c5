// Loads the desktop module (linux/desktop/) from beside the program.

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "platform/paths.h"

namespace platform {
namespace {

// The window draws its page without OpenGL: GTK skips GLX and WebKit's side
// of the window finds no EGL driver, so the client never maps a GL driver
// (Mesa's, with LLVM, is about 50 MB resident) for a page of forms and
// lists. The page's own web process still renders as it likes.
constexpr std::pair<const char*, const char*> kWindowWithoutGl[] = {
    {"GDK_GL", "disable"},
    {"__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null"},
};

// Set by prepareDesktopEnvironment() and removed once the module has started
// GTK and WebKit, so that the web view's processes, the core and the browser
// opened from the window do not inherit them.
std::vector<const char*>& variablesToRemove() {
  static std::vector<const char*> names;
  return names;
}

void removePreparedVariables() {
  // unsetenv only moves entries within the array, never frees it: safe
  // enough beside threads that read the environment.
  for (const char* name : variablesToRemove()) unsetenv(name);
  variablesToRemove().clear();
}

}  // namespace

void prepareDesktopEnvironment() {
  for (const auto& [name, value] : kWindowWithoutGl) {
    if (std::getenv(name)) continue;  // the user's own setting stands
    setenv(name, value, 0);
    variablesToRemove().push_back(name);
  }
}

base::Result<std::unique_ptr<Desktop>> openDesktop() {
  const std::string program = executablePath();
  if (program.empty()) return base::fail("cannot find the program's own folder");
  const std::string module = (std::filesystem::path(program).parent_path() / "korvath-desktop.so").string();
  // Never closed: the window's code runs until the program ends.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    removePreparedVariables();
    return base::fail(std::string("cannot load the window module: ") + dlerror());
  }
  using Open = Desktop* (*)();
  auto open = reinterpret_cast<Open>(dlsym(handle, "korvath_open_desktop"));
  Desktop* desktop = open ? open() : nullptr;
  removePreparedVariables();
  if (!open) return base::fail("the window module has no entry point");
  if (!desktop) return base::fail("cannot open the display");
  return std::unique_ptr<Desktop>(desktop);
}

}  // namespace platform
