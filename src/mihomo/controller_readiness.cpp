#include "mihomo/controller_readiness.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "base/http_client.h"

namespace mihomo {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds wholeMillisecondsUntil(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

base::http::ClientOptions pollOptions(std::chrono::milliseconds limit) {
  base::http::ClientOptions options;
  options.timeout = limit;
  options.connectTimeout = limit;
  options.proxy = base::http::ProxyMode::Direct;
  options.transparentEncodings.clear();
  options.maxBodyBytes = 64 * 1024;
  return options;
}

}  // namespace

base::Result<void> waitForController(const std::string& baseURL, const std::string& secret,
                                     std::chrono::milliseconds limit, const CoreEndCheck& coreEnded) {
  const auto deadline = Clock::now() + limit;
  base::http::Request request;
  request.url = (baseURL.ends_with('/') ? baseURL.substr(0, baseURL.size() - 1) : baseURL) + "/version";
  if (!secret.empty()) request.headers.set("Authorization", "Bearer " + secret);
  std::string lastOutcome = "no answer";
  for (;;) {
    if (coreEnded) {
      if (std::optional<base::Error> ended = coreEnded()) return std::unexpected(std::move(*ended));
    }
    std::chrono::milliseconds left = wholeMillisecondsUntil(deadline);
    if (left.count() == 0) break;
    const bool cutShort = left < kControllerPollLimit;
    auto answer = base::http::sendOnce(request, pollOptions(std::min(left, kControllerPollLimit)));
    if (answer && answer->status == 200) return {};
    // A last poll squeezed into the wait's final moments times out on a
    // loaded machine before it learns anything; the reason worth showing is
    // what the polls before it found.
    if (answer || !cutShort || lastOutcome == "no answer") {
      lastOutcome = answer ? fmt::format("HTTP {}", answer->status) : answer.error().message();
    }
    std::this_thread::sleep_for(std::min(wholeMillisecondsUntil(deadline), kControllerPollPause));
  }
  return base::fail(fmt::format("内核控制器在 {} 毫秒内未应答（最后一次: {}）", limit.count(), lastOutcome));
}

}  // namespace mihomo
