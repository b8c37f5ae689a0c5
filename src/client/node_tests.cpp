// Reachability and latency of nodes: through the running core's delay test,
// else a direct TCP connect and TLS handshake. No state lock is taken, so
// the page's many tests run side by side and beside a slow connect.

#include <chrono>

#include "base/log.h"
#include "base/json.h"
#include "client/app.h"
#include "mihomo/manager.h"
#include "platform/tcp_probe.h"

namespace client {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPingTimeout = std::chrono::seconds(3);
constexpr std::int64_t kDefaultTimeoutMs = 5000;

std::int64_t timeoutOf(const TestNodePingRequest& request) {
  return request.TimeoutMs > 0 ? request.TimeoutMs : kDefaultTimeoutMs;
}

std::int64_t millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool mentionsTimeout(const base::Error& error) {
  return error.contains("timeout") || error.contains("deadline exceeded");
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The core's answer as a result, or nullopt when it says nothing usable.
std::optional<TestNodePingResponse> readDelayAnswer(const base::Value& answer) {
  const base::Value& delay = answer.get("delay");
  std::int64_t ms = delay.isDouble() ? static_cast<std::int64_t>(delay.asDouble()) : delay.isInt() ? delay.asInt() : 0;
  if (ms > 0) return TestNodePingResponse{.Success = true, .Message = "ok", .DelayMs = ms};
  if (const base::Value* message = answer.find("message")) {
    std::string text = message->isString() ? message->asString() : message->scalarText();
    if (lowerAscii(text).find("timeout") != std::string::npos) return TestNodePingResponse{.Message = "timeout"};
    return TestNodePingResponse{.Message = text};
  }
  return std::nullopt;
}

TestNodePingResponse directProbe(const TestNodePingRequest& request, std::int64_t timeoutMs) {
  const auto start = Clock::now();
  const auto limit = std::chrono::milliseconds(timeoutMs);
  auto connection = platform::dialTcp(platform::joinHostPort(request.Address, request.Port), start + limit);
  if (!connection) {
    if (mentionsTimeout(connection.error())) return {.Message = "timeout"};
    return {.Message = "tcp dial failed: " + connection.error().message()};
  }
  const std::int64_t tcpMs = millisecondsSince(start);
  auto handshake = platform::tlsHandshake(*connection, request.Address, Clock::now() + limit);
  if (handshake) return {.Success = true, .Message = "ok", .DelayMs = millisecondsSince(start)};
  // A node that takes TCP but does not speak TLS still counts as reachable.
  const base::Error& error = handshake.error();
  if (error.contains("EOF") || error.contains("connection reset")) {
    return {.Success = true, .Message = "tcp_ok_tls_failed", .DelayMs = tcpMs};
  }
  if (!mentionsTimeout(error)) {
    return {.Success = true, .Message = "tcp_ok_tls_failed: " + error.message(), .DelayMs = tcpMs};
  }
  return {.Message = "timeout"};
}

}  // namespace

nlohmann::json App::PingIP(const std::string& host) const {
  const std::string address = platform::joinHostPort(host, 53);
  base::logf("[Network] 📡 正在检测连接: {} (TCP)", address);
  auto connection = platform::dialTcp(address, Clock::now() + kPingTimeout);
  if (!connection) {
    base::logf("[Network] ❌ 连接失败 ({}): {}", address, connection.error().message());
    return {{"success", false}, {"message", "connection failed: " + connection.error().message()}};
  }
  base::logf("[Network] ✅ 连接成功 ({})", address);
  return {{"success", true}, {"message", "connection successful"}};
}

TestNodePingResponse App::TestNodeTCPing(const TestNodePingRequest& request) const {
  auto manager = coreManager();
  if (!manager) return {.Message = "需要启动代理"};
  auto answer = manager->GetAPIClient()->ProxyDelay(request.Tag, mihomo::kDefaultDelayTestURL,
                                                    static_cast<int>(timeoutOf(request)));
  if (!answer) {
    if (answer.error().contains("connection refused")) return {.Message = "需要启动代理"};
    return {.Message = "测试失败: " + answer.error().message()};
  }
  if (auto result = readDelayAnswer(*answer)) return *result;
  base::logf("[TestNodeTCPing] ⚠️ 未知响应: {}", base::toJson(*answer, -1));
  return {.Message = "未知响应"};
}

TestNodePingResponse App::TestNodeRealConnect(const TestNodePingRequest& request) const {
  const std::int64_t timeoutMs = timeoutOf(request);
  if (auto manager = coreManager()) {
    auto answer = manager->GetAPIClient()->ProxyDelay(request.Tag, mihomo::kDefaultDelayTestURL,
                                                      static_cast<int>(timeoutMs));
    if (answer) {
      if (auto result = readDelayAnswer(*answer)) return *result;
    }
  }
  return directProbe(request, timeoutMs);
}

}  // namespace client
