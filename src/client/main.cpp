// korvath-client: settles the identity, builds the application object and
// runs it. The window shell and the bridge attach here.

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "client/app.h"
#include "client/identity.h"

namespace {

void printUsage() {
  std::puts(
      "Usage: korvath-client [--version] [--help]\n"
      "\n"
      "Korvath VPN desktop client.\n"
      "  --version   print the version and exit\n"
      "  --help      print this text and exit");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      printUsage();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      base::setLogSink([](std::string_view) {});  // only the version on standard output
      std::printf("korvath-client %s\n", client::settleProgramIdentity().Version.c_str());
      return 0;
    }
    std::fprintf(stderr, "korvath-client: unknown option %s\n", argv[i]);
    printUsage();
    return 2;
  }
  auto app = client::NewApp(client::settleProgramIdentity());
  const auto& identity = app->appConfig();
  base::logf("[main] {} {} ({}), configuration in {}", identity.ProductName, identity.Version, identity.AppID,
             app->configDir());
  base::log("[main] ⚠️ 窗口尚未实现：客户端目前只完成身份与设置的初始化");
  return 0;
}
