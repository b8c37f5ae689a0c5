#pragma once
// The bridge between the page and the client: one HTTP and WebSocket server
// on a loopback port that serves the page's files and lets the page (and
// tools holding the token) call the registered methods.
//
//   GET  /any/path                  the page's files (index.html for unknown paths)
//   POST /bridge/main/App/<Method>  header X-Bridge-Token; body = the JSON argument
//                                   (empty for none); answer 200 with the JSON result
//   GET  /bridge/ws                 WebSocket, subprotocols "korvath-bridge" and
//                                   "bridge-token.<token>"; messages {"id","method","arg"}
//                                   answered by {"id","result"} or {"id","error":{"status","message"}}
//
// A foreign Host, Origin or Referer gets 403, as does a missing or wrong
// token (the WebSocket upgrade is refused); an unknown method 404; another
// HTTP method 405. Calls run on a worker pool, never on the I/O thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "client/bridge/listen_address.h"
#include "client/bridge/method_registry.h"
#include "client/bridge/page_bundle.h"

namespace client::bridge {

struct ServerOptions {
  ListenAddress listen;                      // 127.0.0.1, port chosen by the system
  // With listen.port 0: this port when it can be taken, else one chosen by
  // the system (the window keeps its page's origin, and with it the page's
  // storage, from one start to the next).
  std::uint16_t preferredPort = 0;
  std::size_t maxBodyBytes = 16u << 20;      // POST bodies and WebSocket messages
  // Calls running at the same time. A node test holds its worker for up to
  // its time-out, and the page tests every node at once: a subscription of
  // 2,000 nodes must not wait in rounds. Idle workers end after a while.
  std::size_t maxWorkers = 2048;
};

class Server {
 public:
  // `methods` must outlive the server and not change once it has started.
  Server(const MethodRegistry& methods, PageBundle page, ServerOptions options = {});
  // Stops, waiting for the calls that are running.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Makes a new token, binds, listens and starts serving on its own thread.
  // A server starts once.
  base::Result<void> start();
  // Closes every connection and waits for the calls that are running.
  void stop();
  // Waits until every call taken so far has had its answer written (or its
  // connection has gone), at most `limit`; whether all have.
  bool waitForAnswers(std::chrono::milliseconds limit) const;

  std::uint16_t port() const;
  // "http://127.0.0.1:PORT": the address to show; it carries no secret.
  std::string origin() const;
  // origin() + "/#token=<token>": what the page is opened with. Never log it.
  std::string pageUrl() const;
  // The token text, for tools and tests that call over HTTP. Never log it.
  const std::string& token() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace client::bridge
