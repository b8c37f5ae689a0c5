#pragma once
// Counts the page's calls from the moment they are taken until their answer
// has been written or dropped, so that a client about to end can let the
// last answers (Quit's own among them) reach the page first.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace client::bridge {

class CallsInFlight {
 public:
  // Held by a call until its answer is out; letting it go, however that
  // happens, ends the call's count.
  class Ticket {
   public:
    Ticket() = default;
    explicit Ticket(CallsInFlight& calls);
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket();

   private:
    CallsInFlight* calls_ = nullptr;
  };

  Ticket take() { return Ticket(*this); }
  // Waits until no call is in flight or `limit` has passed; whether none is.
  bool waitUntilNone(std::chrono::milliseconds limit);

 private:
  void release();

  std::mutex mutex_;
  std::condition_variable none_;
  std::size_t count_ = 0;
};

}  // namespace client::bridge
