// Loads the desktop module (linux/desktop/) from beside the program.

#include <dlfcn.h>

#include <filesystem>

#include "platform/desktop.h"
#include "platform/paths.h"

namespace platform {

base::Result<std::unique_ptr<Desktop>> openDesktop() {
  const std::string program = executablePath();
  if (program.empty()) return base::fail("cannot find the program's own folder");
  const std::string module = (std::filesystem::path(program).parent_path() / "korvath-desktop.so").string();
  // Never closed: the window's code runs until the program ends.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return base::fail(std::string("cannot load the window module: ") + dlerror());
  using Open = Desktop* (*)();
  auto open = reinterpret_cast<Open>(dlsym(handle, "korvath_open_desktop"));
  if (!open) return base::fail("the window module has no entry point");
  Desktop* desktop = open();
  if (!desktop) return base::fail("cannot open the display");
  return std::unique_ptr<Desktop>(desktop);
}

}  // namespace platform
