#include "mihomo/service_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/json_object_end.h"
#include "base/log.h"
#include "platform/linux/program_runner.h"
#include "platform/local_socket.h"
#include "platform/paths.h"

namespace mihomo {
namespace {

constexpr std::chrono::milliseconds kConnectLimit{2000};
// The service sends "connecting" at once and the outcome right after the
// process is created; a silent service is not waited on longer than this.
constexpr std::chrono::milliseconds kReplyLimit{10000};
constexpr std::size_t kReplyCapacity = 4096;
constexpr std::size_t kMaxLogLine = 64 * 1024;
constexpr std::chrono::milliseconds kInstallLimit{60000};

std::string environmentOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

// One command connection: reads the service's replies one JSON object at a time.
class CommandConnection {
 public:
  explicit CommandConnection(int fd) : fd_(fd) {}
  ~CommandConnection() { ::close(fd_); }
  CommandConnection(const CommandConnection&) = delete;
  CommandConnection& operator=(const CommandConnection&) = delete;

  base::Result<void> send(std::string_view request) { return platform::sendAll(fd_, request); }

  // The next reply as an object of strings. The replies of one request come
  // back to back, so a read may hold the start of the following one.
  base::Result<nlohmann::json> nextReply() {
    base::JsonObjectEnd objectEnd;
    objectEnd.feed(pending_);
    while (objectEnd.state() == base::JsonObjectEnd::State::NeedMore && pending_.size() < kReplyCapacity) {
      char buffer[kReplyCapacity];
      auto received = platform::receiveWithin(fd_, buffer, kReplyCapacity - pending_.size(), kReplyLimit);
      if (!received) return std::unexpected(received.error());
      if (*received == 0) return base::fail("EOF");
      pending_.append(buffer, *received);
      objectEnd.feed(std::string_view(buffer, *received));
    }
    std::size_t length = objectEnd.state() == base::JsonObjectEnd::State::Complete ? objectEnd.length() : pending_.size();
    nlohmann::json reply = nlohmann::json::parse(pending_.substr(0, length), nullptr, false);
    pending_.erase(0, length);
    if (reply.is_discarded() || !reply.is_object()) return base::fail("invalid reply from the service");
    for (const auto& [key, value] : reply.items()) {
      if (!value.is_string()) return base::fail("invalid reply from the service: " + key + " is not a string");
    }
    return reply;
  }

 private:
  int fd_;
  std::string pending_;
};

std::string member(const nlohmann::json& reply, const char* key) {
  auto found = reply.find(key);
  return found == reply.end() ? std::string() : found->get<std::string>();
}

std::string startRequest(const std::string& corePath, const std::string& configPath, std::string_view configData) {
  nlohmann::ordered_json request{{"cmd", "CoreON"}, {"singboxPath", corePath}};
  if (!configData.empty()) {
    base::logf("[Service Client] 📦 使用内存方式传递配置（大小: {} 字节）", configData.size());
    request["configData"] = base::encodeBase64(configData);
  } else {
    base::logf("[Service Client] 📁 使用文件路径方式传递配置: {}", configPath);
    request["configPath"] = configPath;
  }
  return request.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// "plover-service exited with status 1" reads "exit status 1", as callers expect.
base::Error exitStatusError(const base::Error& error) {
  const std::string& text = error.message();
  std::size_t at = text.find("exited with status ");
  if (at == std::string::npos) return error;
  return base::Error("exit status " + text.substr(at + std::string_view("exited with status ").size()));
}

}  // namespace

std::string serviceNameFromEnvironment() { return environmentOr("PLOVER_SERVICE_NAME", kDefaultServiceName); }

std::string serviceRuntimeDirectory(const std::string& serviceName) {
  return environmentOr("PLOVER_RUNTIME_DIR", ("/run/" + serviceName).c_str());
}

ServiceClient::~ServiceClient() {
  std::vector<std::thread> followers;
  {
    std::lock_guard lock(followersMutex_);
    closing_ = true;
    for (int fd : followerSockets_) ::shutdown(fd, SHUT_RDWR);
    followers.swap(endedFollowers_);
    for (auto& [start, follower] : followers_) followers.push_back(std::move(follower));
    followers_.clear();
  }
  for (std::thread& follower : followers) follower.join();
}

std::string ServiceClient::getPipeName(std::string_view kind) const {
  return serviceRuntimeDirectory(serviceName_) + "/" + serviceName_ + "-" + std::string(kind) + ".sock";
}

base::Result<void> ServiceClient::StartCore(const std::string& corePath, const std::string& configPath) {
  return StartCoreWithConfig(corePath, configPath, {});
}

base::Result<void> ServiceClient::StartCoreWithConfig(const std::string& corePath, const std::string& configPath,
                                                      std::string_view configData) {
  if (configData.size() / 3 * 4 > kMaxServiceRequestBytes) {
    return base::fail("configuration too large for the service: the limit is 64 MiB");
  }
  auto fd = platform::connectLocalSocket(getPipeName("cmd"), kConnectLimit);
  if (!fd) {
    return std::unexpected(base::Error("failed to connect to service pipe: " + fd.error().message() +
                                       " (is service installed?)", fd.error().systemCode()));
  }
  CommandConnection connection(*fd);
  if (auto sent = connection.send(startRequest(corePath, configPath, configData)); !sent) {
    return base::fail("failed to write to pipe: ", sent.error());
  }
  auto reply = connection.nextReply();
  if (!reply) {
    bool unreadable = reply.error().contains("invalid reply");
    return base::fail(unreadable ? "failed to parse response: " : "failed to read response: ", reply.error());
  }
  if (member(*reply, "type") == "error") return base::fail("service error: " + member(*reply, "message"));
  // "connecting" comes before the start; its outcome follows on the same
  // connection, and a refused or failed start must not pass for a success.
  if (member(*reply, "status") == "connecting") {
    if (auto outcome = connection.nextReply(); outcome && member(*outcome, "type") == "error") {
      return base::fail("service error: " + member(*outcome, "message"));
    }
  }
  streamLogs();
  return {};
}

base::Result<void> ServiceClient::StopCore() {
  auto fd = platform::connectLocalSocket(getPipeName("cmd"), kConnectLimit);
  if (!fd) return base::fail("failed to connect to service pipe: ", fd.error());
  CommandConnection connection(*fd);
  if (connection.send(R"({"cmd":"CoreOFF"})")) (void)connection.nextReply();
  return {};
}

base::Result<void> ServiceClient::TryInstallService() {
  std::string client = platform::executablePath();
  if (client.empty()) return base::fail("无法获取可执行文件路径: ", base::Error("readlink /proc/self/exe failed"));
  std::string program = (std::filesystem::path(client).parent_path() / kServiceProgramName).string();
  if (!std::filesystem::exists(program)) return base::fail("服务文件不存在: " + program);
  auto installed = platform::runProgram({program, "-action", "install", "-name", serviceName_}, kInstallLimit);
  // The installer has reloaded systemd's units before it returns.
  if (!installed) return base::fail("服务安装失败（需要管理员权限）: ", exitStatusError(installed.error()));
  std::string systemctl = platform::findProgramOnPath("systemctl");
  auto started = systemctl.empty() ? base::Result<void>(base::fail("systemctl not found"))
                                   : platform::runProgram({systemctl, "start", serviceName_}, kInstallLimit);
  if (!started) base::logf("[Service] ⚠️ 自动启动服务失败: {}（可忽略）", exitStatusError(started.error()).message());
  return {};
}

void ServiceClient::streamLogs() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(followersMutex_);
    if (closing_) return;
    ended.swap(endedFollowers_);
    const std::uint64_t start = ++lastStart_;
    lastStartLogEnded_ = false;
    followers_.emplace(start, std::thread([this, start] {
                         followLog(start);
                         retireFollower(start);
                       }));
  }
  for (std::thread& follower : ended) follower.join();  // each is past its work
}

void ServiceClient::retireFollower(std::uint64_t start) {
  std::lock_guard lock(followersMutex_);
  auto follower = followers_.find(start);
  if (follower == followers_.end()) return;  // the destructor has taken it
  endedFollowers_.push_back(std::move(follower->second));
  followers_.erase(follower);
}

bool ServiceClient::coreLogEnded() {
  std::lock_guard lock(followersMutex_);
  return lastStartLogEnded_;
}

void ServiceClient::followLog(std::uint64_t start) {
  std::optional<int> fd;
  std::string lastError;
  for (int attempt = 0; attempt < 5 && !fd; ++attempt) {
    if (auto connected = platform::connectLocalSocket(getPipeName("log"), kConnectLimit); connected) {
      fd = *connected;
    } else {
      lastError = connected.error().message();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  if (!fd) {
    base::logf("[Mihomo Service] ❌ Failed to connect to log pipe: {}", lastError);
    return;
  }
  {
    std::lock_guard lock(followersMutex_);
    if (closing_) ::shutdown(*fd, SHUT_RDWR);
    followerSockets_.push_back(*fd);
  }
  std::string pending;
  char buffer[4096];
  bool streamEnded = false;  // by the service, not by an overlong line of ours
  for (;;) {
    ssize_t count = ::recv(*fd, buffer, sizeof(buffer), 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      streamEnded = true;
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(count));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      nlohmann::json line = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
      if (line.is_object() && line.contains("message") && line["message"].is_string()) {
        base::logf("[Mihomo Kernel] {}", line["message"].get<std::string>());
      }
    }
    if (pending.size() > kMaxLogLine) break;
  }
  std::lock_guard lock(followersMutex_);
  if (streamEnded && start == lastStart_ && !closing_) lastStartLogEnded_ = true;
  std::erase(followerSockets_, *fd);
  ::close(*fd);
}

}  // namespace mihomo
