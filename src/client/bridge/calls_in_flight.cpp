#include "client/bridge/calls_in_flight.h"

#include <utility>

namespace client::bridge {

CallsInFlight::Ticket::Ticket(CallsInFlight& calls) : calls_(&calls) {
  std::lock_guard lock(calls.mutex_);
  ++calls.count_;
}

CallsInFlight::Ticket::Ticket(Ticket&& other) noexcept : calls_(std::exchange(other.calls_, nullptr)) {}

CallsInFlight::Ticket& CallsInFlight::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    if (calls_) calls_->release();
    calls_ = std::exchange(other.calls_, nullptr);
  }
  return *this;
}

CallsInFlight::Ticket::~Ticket() {
  if (calls_) calls_->release();
}

void CallsInFlight::release() {
  std::lock_guard lock(mutex_);
  if (--count_ == 0) none_.notify_all();
}

bool CallsInFlight::waitUntilNone(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return none_.wait_for(lock, limit, [this] { return count_ == 0; });
}

}  // namespace client::bridge
