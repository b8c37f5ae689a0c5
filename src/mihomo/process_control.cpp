// Manager's control of the core process: start with the configuration on
// standard input, stop, end stray cores by name, status and running mode.

#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "base/log.h"
#include "base/yaml.h"
#include "mihomo/controller_readiness.h"
#include "mihomo/manager.h"

namespace mihomo {
namespace {

// Cores ended by name hold the proxy ports until they are gone; SIGKILL ends
// them within milliseconds, so this limit only guards against a stuck one.
constexpr auto kStrayCoreExitLimit = std::chrono::milliseconds(1000);
constexpr auto kStrayCorePollPause = std::chrono::milliseconds(5);
constexpr auto kGraceOnInterrupt = std::chrono::milliseconds(1000);
constexpr std::string_view kTunPermissionError = "configure tun interface: operation not permitted";

bool developmentRun() {
  const char* mode = std::getenv("KORVATH_RUN_MODE");
  return mode && std::string_view(mode) == "dev";
}

// "host:port" with exactly one colon and a decimal port (sign allowed).
std::optional<int> controllerPort(const std::string& address) {
  std::size_t colon = address.find(':');
  if (colon == std::string::npos || address.find(':', colon + 1) != std::string::npos) return std::nullopt;
  std::string digits = address.substr(colon + 1);
  std::size_t start = !digits.empty() && (digits[0] == '+' || digits[0] == '-') ? 1 : 0;
  if (start == digits.size()) return std::nullopt;
  for (std::size_t i = start; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
  }
  if (digits.size() > 10) return std::nullopt;
  long long port = std::stoll(digits);
  if (port < INT32_MIN || port > INT32_MAX) return std::nullopt;
  return static_cast<int>(port);
}

// A controller without a secret can be driven by any web page the user
// visits, so a run without one gets a random secret of its own.
std::string randomSecret() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char byte : bytes) {
    secret.push_back(kHex[byte >> 4]);
    secret.push_back(kHex[byte & 15]);
  }
  return secret;
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The store's YAML with the controller address and secret of this run; the
// store itself is not rewritten. When the store lacks those keys they are
// appended to its block-style text instead of writing the whole tree again.
std::string coreInput(const StoreSnapshot& store, int port, const std::string& secret) {
  base::Map wanted;
  if (port > 0) wanted.set("external-controller", fmt::format("127.0.0.1:{}", port));
  if (!secret.empty()) wanted.set("secret", secret);
  base::Map missing;
  bool changesAKey = false;
  for (const auto& [key, value] : wanted) {
    const base::Value* present = store.tree.find(key);
    if (!present) {
      missing.set(key, value);
    } else if (*present != value) {
      changesAKey = true;
    }
  }
  if (missing.empty() && !changesAKey) return store.text;
  if (!changesAKey && store.ownWriter && !store.tree.asMap().empty() && store.text.ends_with('\n')) {
    return store.text + base::toYaml(base::Value(std::move(missing)));
  }
  base::Value config = store.tree;
  for (const auto& [key, value] : wanted) config.set(key, value);
  return base::toYaml(config);
}

}  // namespace

Manager::~Manager() = default;

void Manager::killAllMihomoProcesses() {
  std::vector<int> ended = platform::killProcessesNamed(kCoreProgramName);
  if (ended.empty()) return;
  base::logf("[Mihomo] 🔪 已结束 {} 个 mihomo 进程", ended.size());
  const auto deadline = std::chrono::steady_clock::now() + kStrayCoreExitLimit;
  auto stillThere = [&] {
    std::vector<int> running = platform::findProcessesNamed(kCoreProgramName);
    return std::ranges::any_of(ended, [&](int pid) { return std::ranges::find(running, pid) != running.end(); });
  };
  while (stillThere() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kStrayCorePollPause);
}

void Manager::learnControllerSettings() {
  auto snapshot = storeSnapshot();
  if (!snapshot) {
    base::logf("[Mihomo] ⚠️ 预加载配置失败: {}", snapshot.error().message());
    return;
  }
  const base::Value& stored = (*snapshot)->tree;
  int port = apiPort();
  std::string secret = apiSecret();
  if (const base::Value& controller = stored.get("external-controller"); controller.isString()) {
    if (auto parsed = controllerPort(controller.asString())) port = *parsed;
  }
  if (const base::Value& storedSecret = stored.get("secret"); storedSecret.isString()) {
    secret = storedSecret.asString();
  }
  if (secret.empty() || secret == generatedSecret_) {
    // Not from the store: this run's own secret, never written anywhere.
    generatedSecret_ = randomSecret();
    secret = generatedSecret_;
    base::log("[Mihomo] 🔑 配置未设置控制器密钥，本次运行使用随机密钥");
  }
  SetAPIConfig(port, secret);
}

base::Result<void> Manager::Start() {
  auto launched = launchCore();
  if (!launched) return std::unexpected(launched.error());
  return awaitController(*launched);
}

base::Result<int> Manager::launchCore() {
  std::lock_guard lock(processMutex_);
  if (process_) {
    if (process_->hasExited()) {
      base::log("[Mihomo] ℹ️ 检测到进程已退出，清理引用");
    } else {
      base::log("[Mihomo] ⚠️ 检测到已有进程引用，先尝试停止");
      if (auto stopped = stopLocked(); !stopped) {
        base::logf("[Mihomo] ⚠️ 停止旧进程失败: {}，继续尝试启动", stopped.error().message());
      }
    }
    process_.reset();
    processPID_ = 0;
  }
  killAllMihomoProcesses();

  learnControllerSettings();
  if (auto tun = GetTUNConfig(); tun && tun->Enable) {
    base::log("[Mihomo] 🛡️ TUN 模式已启用，将使用 Windows 服务启动内核");
    auto config = loadDataConfig();
    if (!config) return base::fail("加载配置失败: ", config.error());
    if (auto handed = startWithService(*config); !handed) return std::unexpected(handed.error());
    return kCoreUnderService;
  }
  useServiceMode_ = false;
  return startDirect();
}

base::Result<int> Manager::startDirect() {
  auto snapshot = storeSnapshot();
  if (!snapshot) return base::fail("加载配置失败: ", snapshot.error());
  const bool development = developmentRun();
  platform::ChildSpec spec{
      .arguments = {mihomoPath_, "-f", "-", "-d", directoryOf(dataConfigPath_)},
      .standardInput = coreInput(**snapshot, apiPort(), apiSecret()),
      .inheritStandardOutput = development,
      .pipeErrorOutput = development,
  };
  auto launched = platform::ChildProcess::launch(spec);
  if (!launched) return base::fail("启动 mihomo 失败: ", launched.error());
  processPID_ = launched->pid();
  int errorOutput = launched->takeErrorOutput();
  process_.emplace(std::move(*launched));
  base::logf("[Mihomo] 📌 进程已启动，PID: {}", processPID_);
  if (errorOutput >= 0) watchErrorOutput(errorOutput);
  return processPID_;
}

// Until the controller answers, the proxy ports may not be open either:
// pointing the system proxy at them then would point it at nothing.
base::Result<void> Manager::awaitController(int pid) {
  auto ready = waitForController(apiBaseURL(apiPort()), apiSecret(), kControllerReadyLimit,
                                 [this, pid]() -> std::optional<base::Error> {
                                   if (pid == kCoreUnderService) return std::nullopt;
                                   return directCoreEnd(pid);
                                 });
  if (ready) return {};
  std::lock_guard lock(processMutex_);
  // A core that never answers is of no use and must not linger.
  if (pid == kCoreUnderService || (process_ && process_->pid() == pid)) (void)stopLocked();
  return base::fail(pid == kCoreUnderService ? "服务启动失败: " : "启动 mihomo 失败: ", ready.error());
}

std::optional<base::Error> Manager::directCoreEnd(int pid) {
  std::lock_guard lock(processMutex_);
  if (!process_ || process_->pid() != pid) return base::Error("内核在就绪前已被停止");
  if (!process_->hasExited()) return std::nullopt;
  std::string how = process_->exitText();
  process_.reset();
  processPID_ = 0;
  return base::Error("内核启动后立即退出 (" + how + ")");
}

base::Result<void> Manager::Stop() {
  std::lock_guard lock(processMutex_);
  return stopLocked();
}

base::Result<void> Manager::stopLocked() {
  // A core under the service is stopped there; a missing service fails at once.
  if (serviceClient_.StopCore()) base::log("[Mihomo] ✅ 已发送停止指令给服务");
  if (process_) {
    const int actual = process_->pid();
    if (processPID_ > 0 && processPID_ != actual) {
      base::logf("[Mihomo] ⚠️ 进程 PID 不匹配：跟踪的 PID={}，实际的 PID={}", processPID_, actual);
    }
    base::logf("[Mihomo] 🔄 正在停止进程 PID: {}", actual);
    if (process_->hasExited()) {
      base::logf("[Mihomo] ⚠️ 强制终止失败: {}，尝试通过进程名查找并杀死", "os: process already finished");
      process_.reset();
      killAllMihomoProcesses();
      return {};
    }
    // An interrupt lets the core close its listeners cleanly; a core that
    // does not end within the grace time is killed.
    auto interrupted = process_->sendSignal(SIGINT);
    if (!interrupted || !process_->waitForExit(kGraceOnInterrupt)) {
      std::string why = interrupted ? "process did not exit within 1s" : interrupted.error().message();
      base::logf("[Mihomo] ⚠️ 发送 SIGINT 失败: {}，尝试强制终止", why);
      if (auto killed = process_->kill(); !killed) {
        base::logf("[Mihomo] ⚠️ 强制终止失败: {}，尝试通过进程名查找并杀死", killed.error().message());
        process_.reset();
        killAllMihomoProcesses();
        return {};
      }
      base::logf("[Mihomo] 🔪 已通过保存的 PID 强制杀死进程: {}", actual);
    }
    process_.reset();
    processPID_ = 0;
    ::unlink(tempConfigPath_.c_str());
  }
  killAllMihomoProcesses();
  return {};
}

int Manager::GetStatus() {
  std::lock_guard lock(processMutex_);
  if (!process_) return 0;
  if (!process_->hasExited()) return 1;
  // A core that ended by itself is not running, whoever collects its exit.
  base::logf("[Mihomo] ⚠️ 内核进程已退出 ({})，PID: {}", process_->exitText(), process_->pid());
  process_.reset();
  processPID_ = 0;
  return 0;
}

base::Result<std::string> Manager::GetCurrentMode() {
  auto running = GetAPIClient()->GetConfig();
  if (!running) return std::unexpected(running.error());
  const base::Value& mode = running->get("mode");
  if (!mode.isString()) return std::string("RULE");
  std::string upper = mode.asString();
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

void Manager::watchErrorOutput(int fd) {
  // Replacing the last start's watcher stops and joins it; the manager
  // joins the present one when it goes. It looks at its stop request at
  // least this often, so neither waits on a core's silent output.
  constexpr int kStopCheckMs = 200;
  errorOutputWatch_ = std::jthread([this, fd](std::stop_token stop) {
    std::string pending;
    char buffer[4096];
    while (!stop.stop_requested()) {
      pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
      const int polled = ::poll(&ready, 1, kStopCheckMs);
      if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
      if (polled < 0) break;
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        if (std::string_view(pending).substr(0, end).find(kTunPermissionError) != std::string_view::npos) {
          disableTunAfterPermissionError();
        }
      }
    }
    ::close(fd);
  });
}

void Manager::disableTunAfterPermissionError() {
  base::log("[Mihomo] ⚠️ TUN 权限错误，自动禁用 TUN");
  auto settings = GetTUNConfig();
  if (!settings || !settings->Enable) return;
  settings->Enable = false;
  if (SetTUNConfig(*settings)) base::log("[Mihomo] ✅ 已自动禁用 TUN");
}

}  // namespace mihomo
