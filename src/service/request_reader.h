#pragma once
// Reads one request from a command connection. A request ends when its JSON
// object closes (however the bytes were split, and also on exact multiples
// of the read size) or when the client closes its end; it is capped in size
// and in idle time.

#include <chrono>
#include <cstddef>
#include <string>

#include "base/error.h"

namespace service {

inline constexpr std::size_t kMaxRequestBytes = 64u << 20;
inline constexpr std::chrono::milliseconds kRequestIdleLimit{10000};

struct RequestLimits {
  std::size_t maxBytes = kMaxRequestBytes;
  std::chrono::milliseconds idleLimit = kRequestIdleLimit;
};

enum class RequestEnd {
  Whole,      // the text holds one JSON object (or what came before the client closed)
  NotJson,    // the first byte cannot start an object: no need to wait for more
  TooLarge,   // the cap was reached before the object closed
};

struct Request {
  RequestEnd end = RequestEnd::Whole;
  std::string text;
};

// Fails (no reply is due) on a read error or when no byte arrives within
// the idle limit.
base::Result<Request> readRequest(int connection, const RequestLimits& limits);

}  // namespace service
