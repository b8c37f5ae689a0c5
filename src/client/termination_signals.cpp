#include "client/termination_signals.h"

#include <signal.h>

#include <boost/asio/post.hpp>

namespace client {

TerminationSignals::TerminationSignals() : signals_(io_, SIGINT, SIGTERM) {}

int TerminationSignals::wait() {
  int received = 0;
  signals_.async_wait([&received](const boost::system::error_code& error, int number) {
    if (!error) received = number;
  });
  io_.run();
  return received;
}

void TerminationSignals::stop() {
  boost::asio::post(io_, [this] {
    boost::system::error_code ignored;
    signals_.cancel(ignored);
  });
}

}  // namespace client
