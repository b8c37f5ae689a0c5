#include "service/systemd_unit.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "base/files.h"
#include "platform/paths.h"
#include "platform/linux/program_runner.h"
#include "service/stamped_output.h"

namespace service {
namespace {

constexpr std::chrono::seconds kSystemctlLimit{60};

// What the service and its core may do. The core's TUN device needs
// CAP_NET_ADMIN (device, addresses, routes, rules), CAP_NET_RAW and
// CAP_NET_BIND_SERVICE (DNS on port 53); CAP_DAC_READ_SEARCH lets it read
// the rule files the client keeps in the user's own (private) folder, which
// is why home stays readable. /dev/net/tun is the only device it opens.
// Kernel tunables stay writable: routing set-ups may switch forwarding.
constexpr const char* kHardening =
    "# Hardening: what the service and its TUN core need, nothing more.\n"
    "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_RAW CAP_NET_BIND_SERVICE CAP_DAC_READ_SEARCH\n"
    "NoNewPrivileges=yes\n"
    "ProtectSystem=strict\n"
    "ProtectHome=read-only\n"
    "PrivateTmp=yes\n"
    "PrivateMounts=yes\n"
    "UMask=0077\n"
    "DevicePolicy=closed\n"
    "DeviceAllow=/dev/net/tun rw\n"
    "ProtectKernelModules=yes\n"
    "ProtectKernelLogs=yes\n"
    "ProtectControlGroups=yes\n"
    "ProtectClock=yes\n"
    "ProtectHostname=yes\n"
    "RestrictNamespaces=yes\n"
    "RestrictRealtime=yes\n"
    "RestrictSUIDSGID=yes\n"
    "LockPersonality=yes\n"
    "MemoryDenyWriteExecute=yes\n"
    "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
    "SystemCallArchitectures=native\n"
    "SystemCallFilter=@system-service\n"
    "SystemCallFilter=~@privileged\n"
    "SystemCallErrorNumber=EPERM\n";

// systemd's quoting: double quotes, with \, " escaped and the specifier and
// variable signs doubled.
std::string quotedForUnit(const std::string& word) {
  std::string text = "\"";
  for (char c : word) {
    if (c == '\\' || c == '"') text += '\\';
    if (c == '%' || c == '$') text += c;
    text += c;
  }
  return text + "\"";
}

base::Result<void> systemctl(std::initializer_list<std::string> arguments) {
  std::string program = platform::findProgramOnPath("systemctl");
  if (program.empty()) return base::fail("systemctl not found");
  std::vector<std::string> command{program};
  command.insert(command.end(), arguments);
  return platform::runProgram(command, kSystemctlLimit);
}

// The service manager is reachable for us: systemctl exists and the unit
// directory is ours to write (only an administrator's is).
void connectServiceManager() {
  if (platform::findProgramOnPath("systemctl").empty()) fatal("无法连接服务管理器: systemctl not found");
  std::string directory = unitDirectory();
  if (::access(directory.c_str(), W_OK) != 0) {
    fatal("无法连接服务管理器: " + base::systemError("open", directory, errno).message());
  }
}

}  // namespace

bool isValidServiceName(const std::string& name) {
  if (name.empty() || name.front() == '.' || name.size() > 200) return false;
  for (char c : name) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

std::string unitDirectory() {
  const char* directory = std::getenv("PLOVER_SYSTEMD_UNIT_DIR");
  return directory != nullptr && *directory != '\0' ? directory : "/etc/systemd/system";
}

std::string unitPath(const std::string& serviceName) { return unitDirectory() + "/" + serviceName + ".service"; }

std::string unitText(const std::string& program, const std::string& serviceName, const std::string& core) {
  std::string command = quotedForUnit(program) + " -name " + quotedForUnit(serviceName);
  if (!core.empty()) command += " -core " + quotedForUnit(core);
  return fmt::format(
      "[Unit]\n"
      "Description=Core Service for VPN Application\n"
      "\n"
      "[Service]\n"
      "Type=simple\n"
      "ExecStart={0}\n"
      "# The core's home: /var/lib/{1}, root's only.\n"
      "StateDirectory={1}\n"
      "StateDirectoryMode=0700\n"
      "# The sockets: /run/{1}, which every user may enter (the service checks each peer).\n"
      "RuntimeDirectory={1}\n"
      "RuntimeDirectoryMode=0755\n"
      "# The service kills its core itself when it stops.\n"
      "KillMode=mixed\n"
      "Restart=no\n"
      "{2}"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n",
      command, serviceName, kHardening);
}

void installService(const std::string& serviceName, const std::string& core) {
  std::string program = platform::executablePath();
  if (program.empty()) fatal("无法获取可执行文件路径: readlink /proc/self/exe failed");
  if (!core.empty() && core.front() != '/') fatal("the core program must be an absolute path: " + core);
  connectServiceManager();
  std::string path = unitPath(serviceName);
  if (std::filesystem::exists(path)) {
    printStamped(fmt::format("服务 {} 已存在", serviceName));
    std::exit(0);
  }
  if (auto written = base::writeFileAtomic(path, unitText(program, serviceName, core), 0644); !written) {
    fatal("创建服务失败: " + written.error().message());
  }
  (void)systemctl({"daemon-reload"});  // fails harmlessly where systemd is not running
  if (auto enabled = systemctl({"enable", serviceName + ".service"}); !enabled) {
    std::filesystem::remove(path);
    fatal("创建服务失败: " + enabled.error().message());
  }
  printStamped(fmt::format("服务 {} 安装成功", serviceName));
}

void printUnit(const std::string& serviceName, const std::string& core, const std::string& program) {
  std::string starts = program.empty() ? platform::executablePath() : program;
  if (starts.empty()) fatal("无法获取可执行文件路径: readlink /proc/self/exe failed");
  if (starts.front() != '/') fatal("the program must be an absolute path: " + starts);
  if (!core.empty() && core.front() != '/') fatal("the core program must be an absolute path: " + core);
  std::fputs(unitText(starts, serviceName, core).c_str(), stdout);
}

void uninstallService(const std::string& serviceName) {
  connectServiceManager();
  std::string path = unitPath(serviceName);
  if (!std::filesystem::exists(path)) {
    printStamped(fmt::format("服务 {} 不存在", serviceName));
    std::exit(0);
  }
  (void)systemctl({"disable", serviceName + ".service"});
  std::error_code error;
  if (!std::filesystem::remove(path, error)) fatal("无法删除服务: " + error.message());
  (void)systemctl({"daemon-reload"});
  printStamped(fmt::format("服务 {} 卸载成功", serviceName));
}

}  // namespace service
