#pragma once
// Waiting for a freshly started core: it is ready once its controller
// answers, and a connect should cost what the core needs to get there, no
// fixed settle time.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"

namespace mihomo {

// How long a started core may take to open its controller. Long enough for
// a real core's first start on a slow machine (it opens the controller only
// after parsing the whole configuration and loading its geo databases); a
// core that answers sooner is waited for no longer than it needs.
inline constexpr std::chrono::milliseconds kControllerReadyLimit{5000};
// Pause between two polls; refused connections on loopback cost next to nothing.
inline constexpr std::chrono::milliseconds kControllerPollPause{25};
// Limit for one poll, so that a listener that never answers does not hold
// the wait past its end.
inline constexpr std::chrono::milliseconds kControllerPollLimit{250};

// Asked before each poll: the error that ends the wait at once (the core has
// exited), or nothing while the core may still come up.
using CoreEndCheck = std::function<std::optional<base::Error>()>;

// Polls GET {baseURL}/version, with the secret as bearer when there is one,
// until it answers 200. Fails with the check's error as soon as it gives
// one, or with "内核控制器在 N 毫秒内未应答（最后一次: ...）" once `limit`
// has passed.
base::Result<void> waitForController(const std::string& baseURL, const std::string& secret,
                                     std::chrono::milliseconds limit, const CoreEndCheck& coreEnded);

}  // namespace mihomo
