#pragma once
// The one-slot queue through which the start-up sequence tells the tray task
// that it may build the tray.

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace client {

class TrayReady {
 public:
  // Posts without waiting; a second post while the slot is full does nothing.
  void post(bool ready) {
    std::lock_guard lock(mutex_);
    if (full_) return;
    value_ = ready;
    full_ = true;
    posted_.notify_all();
  }
  // Waits for a post and takes it; false at once when `stop` is requested
  // first (the program quits before the tray was due).
  bool take(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    if (!posted_.wait(lock, stop, [this] { return full_; })) return false;
    full_ = false;
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any posted_;
  bool full_ = false;
  bool value_ = false;
};

}  // namespace client
