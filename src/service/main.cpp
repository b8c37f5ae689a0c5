// plover-service: installs itself as a systemd service, removes it, or runs
// the socket server that starts the proxy core as root for the client.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "service/options.h"
#include "service/pinned_core.h"
#include "service/service_modes.h"
#include "service/stamped_output.h"
#include "service/systemd_unit.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::string program = argc > 0 ? argv[0] : "plover-service";
  auto options = service::parseOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (!options) {
    std::fprintf(stderr, "%s\nUsage of %s:\n%s", options.error().message().c_str(), program.c_str(),
                 service::optionSummary().c_str());
    return 2;
  }
  static const std::string name = options->name;
  if (!service::isValidServiceName(name)) {
    service::fatal("invalid service name (letters, digits, '_', '-' and '.' only): " + name);
  }
  bool serving = service::runsUnderSystemd() || options->action == "run";
  if (serving) {
    auto core = service::pinnedCorePath(options->core);
    if (!core) service::fatal(core.error().message());
    if (service::runsUnderSystemd()) service::runService(name, *core);
    service::runConsole(name, *core);
  }
  if (options->action == "install") {
    service::installService(name, options->core);
  } else if (options->action == "uninstall") {
    service::uninstallService(name);
  } else if (options->action == "print-unit") {
    service::printUnit(name, options->core, options->program);
  } else {
    std::fputs(service::usageText(program).c_str(), stdout);
  }
  return 0;
}
