#include "service/pipe_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>

#include "platform/peer_policy.h"
#include "service/command_handler.h"
#include "service/log_relay.h"
#include "service/runtime_paths.h"
#include "service/stamped_output.h"

namespace service {

PeerCheck defaultPeerCheck() {
  return [](const platform::PeerIdentity& peer, std::string& reason) {
    platform::PeerDecision decision = platform::decidePeer(peer.uid);
    reason = decision.reason;
    return decision.allowed;
  };
}

PipeServer::PipeServer(std::string serviceName, CoreRunner& runner, PeerCheck peerCheck, std::string socketDirectory)
    : serviceName_(std::move(serviceName)),
      runner_(runner),
      peerCheck_(std::move(peerCheck)),
      socketDirectory_(std::move(socketDirectory)) {}

PipeServer::~PipeServer() { Stop(); }

std::string PipeServer::socketPath(std::string_view kind) const {
  return fmt::format("{}/{}-{}.sock", socketDirectory_, serviceName_, kind);
}

void PipeServer::Start() {
  std::string commandPath = socketPath("cmd");
  std::string logPath = socketPath("log");
  reportInfo(fmt::format("Listening on command pipe: {}", commandPath));
  auto commandListener = platform::listenLocalSocket(commandPath);
  if (!commandListener) {
    printStamped("命令管道监听失败: " + commandListener.error().message());
    reportError("Pipe listen failed: " + commandListener.error().message());
  }
  auto logListener = platform::listenLocalSocket(logPath);
  if (!logListener) printStamped("日志管道监听失败: " + logListener.error().message());
  if (commandListener) {
    boundPaths_.push_back(commandPath);
    listeners_.push_back(*commandListener);
    acceptors_.emplace_back([this, fd = *commandListener, commandPath](std::stop_token stop) {
      serve(stop, fd, commandPath, true);
    });
  }
  if (logListener) {
    boundPaths_.push_back(logPath);
    listeners_.push_back(*logListener);
    acceptors_.emplace_back([this, fd = *logListener, logPath](std::stop_token stop) {
      serve(stop, fd, logPath, false);
    });
  }
}

void PipeServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  // Shutting a listening socket down makes its blocked accept fail.
  for (int listener : listeners_) ::shutdown(listener, SHUT_RDWR);
  for (std::jthread& acceptor : acceptors_) acceptor.request_stop();
  acceptors_.clear();
  for (int listener : listeners_) ::close(listener);
  listeners_.clear();
  std::list<Connection> ending;
  {
    std::lock_guard lock(mutex_);
    // Shut down, not closed: the descriptor stays its thread's until it ends,
    // while its blocked reads, writes and polls return at once.
    for (Connection& connection : connections_) {
      connection.thread.request_stop();
      if (connection.fd >= 0) ::shutdown(connection.fd, SHUT_RDWR);
    }
    ending.splice(ending.end(), connections_);
  }
  ending.clear();  // joins every connection thread, outside the lock they finish under
  for (const std::string& path : boundPaths_) ::unlink(path.c_str());
  boundPaths_.clear();
}

void PipeServer::serve(std::stop_token stop, int listener, std::string path, bool isCommand) {
  while (!stop.stop_requested()) {
    auto connection = platform::acceptLocalConnection(listener);
    if (!connection) {
      if (stop.stop_requested()) return;
      if (isCommand) printStamped("命令管道连接失败: " + connection.error().message());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    startConnection(*connection, path, isCommand);
  }
}

void PipeServer::startConnection(int fd, std::string path, bool isCommand) {
  std::lock_guard lock(mutex_);
  if (stopping_) {
    ::close(fd);
    return;
  }
  // Threads that have ended are joined here, so the list stays as long as
  // the connections that are open.
  connections_.remove_if([](const Connection& connection) { return connection.fd < 0; });
  Connection& connection = connections_.emplace_back();
  connection.fd = fd;
  connection.thread = std::jthread([this, &connection, path = std::move(path), isCommand](std::stop_token stop) {
    serveConnection(stop, connection, path, isCommand);
  });
}

void PipeServer::serveConnection(std::stop_token stop, Connection& connection, const std::string& path,
                                 bool isCommand) {
  int fd = -1;
  {
    std::lock_guard lock(mutex_);  // the creating thread has set fd by now
    fd = connection.fd;
  }
  if (admit(fd, path)) isCommand ? handleCmdConn(fd, stop) : handleLogConn(fd, stop);
  std::lock_guard lock(mutex_);
  ::close(fd);
  connection.fd = -1;
}
bool PipeServer::admit(int connection, const std::string& path) {
  auto peer = platform::peerIdentity(connection);
  if (!peer) {
    reportRefusal(fmt::format("refused a connection on {}: {}", path, peer.error().message()));
    return false;
  }
  std::string reason;
  if (peerCheck_(*peer, reason)) return true;
  reportRefusal(fmt::format("refused a connection on {} from uid {} (pid {}): {}", path, peer->uid, peer->pid, reason));
  return false;
}

void PipeServer::handleCmdConn(int connection, std::stop_token stop) {
  auto request = readRequest(connection, RequestLimits{});
  if (!request) return;  // unreadable or idle: closed without a reply
  if (stop.stop_requested()) return;  // the service is stopping: what was read is not a whole request
  handleRequest(*request, runner_, [connection](const std::string& reply) {
    (void)platform::sendAll(connection, reply);
  });
}

void PipeServer::handleLogConn(int connection, std::stop_token stop) {
  relayLog(connection, runner_.logPath(), RelayTiming{}, stop);
}

}  // namespace service
