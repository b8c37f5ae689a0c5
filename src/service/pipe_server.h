#pragma once
// The command and log sockets: every connection's peer is checked by its
// kernel credentials before a byte is read, then served in its own thread.
// The server owns all its threads: Stop wakes and joins every one, so
// nothing outlives the server or the runner it uses.

#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "platform/local_socket.h"
#include "service/core_runner.h"
#include "service/request_reader.h"
#include "service/runtime_paths.h"

namespace service {

using PeerCheck = std::function<bool(const platform::PeerIdentity&, std::string& reason)>;

// root, administrators and users with an active local session.
PeerCheck defaultPeerCheck();

class PipeServer {
 public:
  // The sockets go to `socketDirectory`.
  PipeServer(std::string serviceName, CoreRunner& runner, PeerCheck peerCheck, std::string socketDirectory);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Creates both listeners (before any other thread starts) and serves
  // each in a thread of its own. A listener that cannot be created is
  // reported and the other still serves.
  void Start();
  // Ends the listeners and every connection (a request being read, a log
  // being followed), waits for their threads and removes the socket files:
  // gone sockets tell clients that the service is not running.
  void Stop();

  std::string socketPath(std::string_view kind) const;

 private:
  struct Connection {
    int fd = -1;  // closed (and -1) once its thread is done, under mutex_
    std::jthread thread;  // last: destroyed (joined) before the rest
  };

  void serve(std::stop_token stop, int listener, std::string path, bool isCommand);
  void startConnection(int fd, std::string path, bool isCommand);
  void serveConnection(std::stop_token stop, Connection& connection, const std::string& path, bool isCommand);
  bool admit(int connection, const std::string& path);
  void handleCmdConn(int connection, std::stop_token stop);
  void handleLogConn(int connection, std::stop_token stop);

  std::string serviceName_;
  CoreRunner& runner_;
  PeerCheck peerCheck_;
  std::string socketDirectory_;
  std::vector<std::string> boundPaths_;
  std::vector<int> listeners_;
  std::vector<std::jthread> acceptors_;
  std::mutex mutex_;  // connections_ and stopping_
  std::list<Connection> connections_;
  bool stopping_ = false;
};

}  // namespace service
