#pragma once
// The command and log sockets: every connection's peer is checked by its
// kernel credentials before a byte is read, then served in its own thread.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/local_socket.h"
#include "service/core_runner.h"
#include "service/request_reader.h"

namespace service {

using PeerCheck = std::function<bool(const platform::PeerIdentity&, std::string& reason)>;

// root, administrators and users with an active local session.
PeerCheck defaultPeerCheck();

class PipeServer {
 public:
  PipeServer(std::string serviceName, CoreRunner& runner, PeerCheck peerCheck);

  // Creates both listeners (before any other thread starts) and serves
  // each in a detached thread for the life of the process. A listener that
  // cannot be created is reported and the other still serves.
  void Start();
  // Removes the socket files this server bound: gone sockets tell clients
  // that the service is not running.
  void RemoveSockets();

 private:
  void serve(int listener, std::string path, bool isCommand);
  bool admit(int connection, const std::string& path);
  void handleCmdConn(int connection);
  void handleLogConn(int connection);

  std::string serviceName_;
  CoreRunner& runner_;
  PeerCheck peerCheck_;
  std::vector<std::string> boundPaths_;
};

}  // namespace service
