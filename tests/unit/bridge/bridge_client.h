#pragma once
// A test's view of the bridge from outside: raw HTTP requests whose every
// header the test chooses, and a WebSocket client (Boost.Beast) that sends
// calls and reads answers.
//
//   auto reply = bridge_testing::post(port, "GetVersion", token);
//   bridge_testing::BridgeSocket socket(port, token);
//   socket.send(1, "GetPlatform");
//   auto answer = socket.receive();  // {"id":1,"result":{...}}

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bridge_testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  int status = 0;
  Headers headers;
  std::string body;
  // First value of a header (name compared without case), "" when absent.
  std::string header(const std::string& name) const;
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// Sends one request on a fresh connection. Host is "127.0.0.1:PORT" unless
// `headers` names one; a header with an empty value is left out.
HttpReply request(std::uint16_t port, const std::string& method, const std::string& target, Headers headers = {},
                  const std::string& body = "");

// POST /bridge/main/App/<method> with the token and `body`.
HttpReply post(std::uint16_t port, const std::string& method, const std::string& token, const std::string& body = "");

struct UpgradeOptions {
  std::optional<std::string> token;             // offered as "bridge-token.<token>"; none offers no token
  std::optional<std::string> origin;            // none sends the server's own origin
  std::optional<std::string> host;              // none sends "127.0.0.1:PORT"
};

class BridgeSocket {
 public:
  // Connects and completes the handshake; throws std::runtime_error when
  // the server refuses (status() tells the HTTP status it answered).
  BridgeSocket(std::uint16_t port, const std::string& token);
  BridgeSocket(std::uint16_t port, const UpgradeOptions& options);
  ~BridgeSocket();

  // The status of a refused upgrade, tried without throwing.
  static int refusedStatus(std::uint16_t port, const UpgradeOptions& options);

  void send(const nlohmann::json& id, const std::string& method, const nlohmann::json& arg = nullptr);
  void sendText(const std::string& text);
  // The next answer; throws when none arrives within 30 s.
  nlohmann::json receive();
  // The subprotocol the server selected.
  const std::string& selectedProtocol() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bridge_testing
