#include "platform/linux/kde_proxy_store.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "base/files.h"
#include "base/log.h"
#include "platform/linux/kconfig_text.h"
#include "platform/linux/program_runner.h"
#include "platform/paths.h"

namespace platform {
namespace {

constexpr const char* kGroup = "Proxy Settings";
constexpr auto kToolTimeLimit = std::chrono::seconds(10);

// KIO's values: a URL without port, a space, then the port ("http://127.0.0.1 18001").
std::string kioProxyValue(std::string_view scheme, const ProxyServer& server) {
  return fmt::format("{}://{} {}", scheme, server.host, server.port);
}

// Reads KIO's value, and the older "scheme://host:port" form.
ProxyServer parseKioProxyValue(std::string_view value) {
  if (size_t scheme = value.find("://"); scheme != std::string_view::npos) value.remove_prefix(scheme + 3);
  size_t separator = value.find(' ');
  if (separator == std::string_view::npos) separator = value.rfind(':');
  ProxyServer server{std::string(value.substr(0, separator)), 0};
  if (separator != std::string_view::npos) {
    std::string_view port = value.substr(separator + 1);
    std::from_chars(port.data(), port.data() + port.size(), server.port);
  }
  return server;
}

// The file that an edit must replace: the target of a symbolic link (a
// configuration folder kept under version control often links its files).
std::string resolvedTarget(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  auto target = std::filesystem::weakly_canonical(path, error);
  return error ? path : target.string();
}

mode_t existingModeOr(const std::string& path, mode_t fallback) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fallback;
  return info.st_mode & 07777;
}

class KdeProxyStore : public ProxySettingsStore {
 public:
  KdeProxyStore(std::string path, std::string writer) : path_(std::move(path)), writer_(std::move(writer)) {}

  std::string name() const override { return "kioslaverc"; }

  base::Result<void> setServers(const ProxyServers& servers) override {
    return write({{"socksProxy", kioProxyValue("socks", servers.socks)},
                  {"httpProxy", kioProxyValue("http", servers.http)},
                  {"httpsProxy", kioProxyValue("http", servers.https)}});
  }

  base::Result<void> setManual(bool manual) override {
    if (auto written = write({{"ProxyType", manual ? "1" : "0"}}); !written) return written;
    tellKioToReload();
    return {};
  }

  base::Result<ProxySettingsState> read() override {
    auto text = base::readFile(path_);
    if (!text && !text.error().isNotFound()) return std::unexpected(text.error());
    std::string content = text.value_or("");
    auto entry = [&](const char* key) { return readKConfigEntry(content, kGroup, key).value_or(""); };
    ProxySettingsState state;
    state.manual = entry("ProxyType") == "1";
    state.servers = {parseKioProxyValue(entry("socksProxy")), parseKioProxyValue(entry("httpProxy")),
                     parseKioProxyValue(entry("httpsProxy"))};
    return state;
  }

 private:
  base::Result<void> write(const KConfigEntries& entries) {
    return writer_.empty() ? writeDirectly(entries) : writeWithTool(entries);
  }

  base::Result<void> writeWithTool(const KConfigEntries& entries) {
    for (const auto& [key, value] : entries) {
      auto done = runProgram({writer_, "--file", path_, "--group", kGroup, "--key", key, value}, kToolTimeLimit);
      if (!done) return done;
    }
    return {};
  }

  base::Result<void> writeDirectly(const KConfigEntries& entries) {
    std::string target = resolvedTarget(path_);
    auto text = base::readFile(target);
    if (!text && !text.error().isNotFound()) return std::unexpected(text.error());
    std::string parent = std::filesystem::path(target).parent_path().string();
    if (auto made = base::makeDirectories(parent); !made) return made;
    std::string edited = setKConfigEntries(text.value_or(""), kGroup, entries);
    return base::writeFileAtomic(target, edited, existingModeOr(target, base::kPlainFileMode));
  }

  // Running KIO workers read the file again on this signal; without it they
  // keep the old proxy until they restart. Best effort: the file is written.
  static void tellKioToReload() {
    std::string dbusSend = findProgramOnPath("dbus-send");
    if (dbusSend.empty()) return;
    auto sent = runProgram({dbusSend, "--type=signal", "/KIO/Scheduler",
                            "org.kde.KIO.Scheduler.reparseSlaveConfiguration", "string:"},
                           kToolTimeLimit);
    if (!sent) base::logf("[Proxy] ⚠️ KIO was not told to reload its proxy settings: {}", sent.error().message());
  }

  std::string path_;
  std::string writer_;
};

}  // namespace

bool isKdeSession() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  const char* fullSession = std::getenv("KDE_FULL_SESSION");
  return (desktops && std::string_view(desktops).find("KDE") != std::string_view::npos) || (fullSession && std::string_view(fullSession) == "true");
}

std::string kioslavercPath() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome && configHome[0] == '/') return std::string(configHome) + "/kioslaverc";
  return homeDirectory() + "/.config/kioslaverc";
}

std::unique_ptr<ProxySettingsStore> openKdeProxyStore() {
  std::string writer = findProgramOnPath("kwriteconfig6");
  if (writer.empty()) writer = findProgramOnPath("kwriteconfig5");
  return std::make_unique<KdeProxyStore>(kioslavercPath(), std::move(writer));
}

}  // namespace platform
