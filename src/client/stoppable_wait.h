#pragma once
// A pause that a stop request cuts short: background tasks that wait before
// their work end at once when the program quits.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace client {

// False when `stop` was requested before or during the wait.
inline bool waitUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace client
