#pragma once
// SIGINT and SIGTERM caught by a handler rather than blocked by a signal
// mask: programs the client starts would inherit the mask, and a core that
// ignores SIGTERM is no good. Signals that come before wait() are kept.

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

namespace client {

class TerminationSignals {
 public:
  TerminationSignals();
  // The signal's number, or 0 when stop() ended the wait.
  int wait();
  // Ends wait() from any thread.
  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::signal_set signals_;
};

}  // namespace client
