#pragma once
// Unix stream sockets at a path: the channel between the client and the
// privileged service. Descriptors are close-on-exec; the caller closes them.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

// Binds and listens at `path`. The socket is created owner-only and opened
// to everyone only once it listens; call it before starting threads that
// create files (it changes the process umask for the bind) (peers are checked per connection). A
// leftover socket file is removed only when nothing answers on it; any other
// file at the path, or a live listener, is an error.
base::Result<int> listenLocalSocket(const std::string& path);

// Accepts one connection; EINTR and aborted connections are retried.
base::Result<int> acceptLocalConnection(int listener);

// Connects to `path`, retrying every 10 ms within `timeLimit` while the
// listener's queue is full. A missing socket or one nobody listens on fails
// at once ("no such file or directory", "connection refused").
base::Result<int> connectLocalSocket(const std::string& path, std::chrono::milliseconds timeLimit);

// The peer's identity as the kernel recorded it at connect time.
struct PeerIdentity {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};
base::Result<PeerIdentity> peerIdentity(int connection);

// Writes all of `data`; a closed peer is an error, never a signal.
base::Result<void> sendAll(int connection, std::string_view data);

// Waits at most `timeLimit` for bytes and reads up to `capacity` of them.
// 0 means the peer closed its end; a time-out is the error "timeout".
base::Result<std::size_t> receiveWithin(int connection, char* buffer, std::size_t capacity,
                                        std::chrono::milliseconds timeLimit);

// Whether the peer has closed its end (or the connection failed), without waiting.
bool peerHasClosed(int connection);

}  // namespace platform
