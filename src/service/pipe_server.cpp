#include "service/pipe_server.h"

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

PipeServer::PipeServer(std::string serviceName, CoreRunner& runner, PeerCheck peerCheck)
    : serviceName_(std::move(serviceName)), runner_(runner), peerCheck_(std::move(peerCheck)) {}

void PipeServer::Start() {
  std::string commandPath = socketPath(serviceName_, "cmd");
  std::string logPath = socketPath(serviceName_, "log");
  reportInfo(fmt::format("Listening on command pipe: {}", commandPath));
  auto commandListener = platform::listenLocalSocket(commandPath);
  if (!commandListener) {
    printStamped("命令管道监听失败: " + commandListener.error().message());
    reportError("Pipe listen failed: " + commandListener.error().message());
  }
  auto logListener = platform::listenLocalSocket(logPath);
  if (!logListener) printStamped("日志管道监听失败: " + logListener.error().message());
  if (commandListener) boundPaths_.push_back(commandPath);
  if (logListener) boundPaths_.push_back(logPath);
  if (commandListener) std::thread([this, fd = *commandListener, commandPath] { serve(fd, commandPath, true); }).detach();
  if (logListener) std::thread([this, fd = *logListener, logPath] { serve(fd, logPath, false); }).detach();
}

void PipeServer::RemoveSockets() {
  for (const std::string& path : boundPaths_) ::unlink(path.c_str());
}

void PipeServer::serve(int listener, std::string path, bool isCommand) {
  for (;;) {
    auto connection = platform::acceptLocalConnection(listener);
    if (!connection) {
      if (isCommand) printStamped("命令管道连接失败: " + connection.error().message());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::thread([this, fd = *connection, path, isCommand] {
      if (admit(fd, path)) isCommand ? handleCmdConn(fd) : handleLogConn(fd);
      ::close(fd);
    }).detach();
  }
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

void PipeServer::handleCmdConn(int connection) {
  auto request = readRequest(connection, RequestLimits{});
  if (!request) return;  // unreadable or idle: closed without a reply
  handleRequest(*request, runner_, [connection](const std::string& reply) {
    (void)platform::sendAll(connection, reply);
  });
}

void PipeServer::handleLogConn(int connection) { relayLog(connection, runner_.logPath()); }

}  // namespace service
