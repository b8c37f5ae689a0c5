#pragma once
// Loopback servers for tests that talk real HTTP over 127.0.0.1.
//
//   LoopbackHttpServer  an HTTP server (cpp-httplib) on a free port, serving
//                       the handlers a test registers and recording every
//                       request it receives;
//   RefusingPort        a port where connections are refused;
//   SilentServer        accepts connections and never answers (time-outs);
//   RawResponseServer   answers every connection with fixed bytes and then
//                       closes or resets it (cut bodies, broken answers).
//
// Every server listens as soon as it is constructed and stops (joining its
// threads) in its destructor.
//
// Example:
//   testing_support::LoopbackHttpServer server;
//   server.on("POST", "/api/v1/login", [](const httplib::Request& request, httplib::Response& response) {
//     response.set_content(R"({"data":{}})", "application/json");
//   });
//   auto answer = client.send({"POST", server.url("/api/v1/login"), {}, "{}"});
//   EXPECT_EQ(server.lastRequest().header("Content-Type"), "");
//
//   testing_support::RawResponseServer cut(
//       testing_support::RawResponseServer::cutBody(1000, "only this much"));

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  // As on the request line: path and query, an absolute URI (a request sent
  // to a proxy) or host:port (CONNECT).
  std::string target;
  std::string path;         // target without its query, percent-decoded
  httplib::Headers headers; // case-insensitive multimap
  std::string body;
  int remotePort = 0;       // the client's port; equal ports mean one reused connection

  // First value of a header, "" when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "/") const;

  // Serves requests with this method (GET, POST, ..., CONNECT; "*" for any)
  // and exact path (query ignored; "*" for any, which also matches the
  // absolute URIs and CONNECT targets that proxies get) with `handler`. May
  // be called at any time; a later registration wins over an earlier one.
  // Requests nobody handles get 404 with an empty body. HEAD is served by the
  // GET handler without the body. Methods other than GET, HEAD, POST, PUT,
  // PATCH, DELETE, OPTIONS and CONNECT are refused by cpp-httplib (400).
  // cpp-httplib reads no body of GET, HEAD or OPTIONS requests (use a
  // RawResponseServer to see one).
  // The server never compresses by itself: a handler that wants an encoded
  // answer encodes the body and sets Content-Encoding.
  void on(std::string method, std::string path, Handler handler);
  // Shortcut for a fixed answer.
  void reply(std::string method, std::string path, int status, std::string body,
             std::string contentType = "text/plain");

  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  // The latest request; an empty record when there was none.
  RecordedRequest lastRequest() const;

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };

  void installRouting();
  void dispatch(const httplib::Request& request, httplib::Response& response);
  Handler findHandler(const std::string& method, const std::string& path) const;
  void record(const httplib::Request& request);

  // cpp-httplib 0.11 listens with a backlog of 5: a sixth simultaneous
  // connect waits a second for a SYN retry. This widens it.
  class Server : public httplib::Server {
   public:
    void widenBacklog();
  };

  Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  std::vector<RecordedRequest> requests_;
};

// A loopback port on which nothing listens, so connecting fails at once with
// "connection refused". The port stays reserved (bound, not listening) while
// the object lives, so no other test can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const;

 private:
  int socket_ = -1;
  int port_ = 0;
};

class TcpListener;
struct RawRequestLog;

// Accepts every connection and never writes a byte; connections stay open
// until the server is destroyed. For time-out tests.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const;
  std::string url(std::string_view path = "/") const;
  int acceptedConnections() const;

 private:
  std::unique_ptr<TcpListener> listener_;
};

// Reads each request (head and a Content-Length body), records its raw
// bytes, writes `response` as given, and then closes the connection
// (Ending::Close, the peer sees end of file) or resets it (Ending::Reset,
// the peer sees "connection reset by peer"). An empty response closes the
// connection without an answer.
class RawResponseServer {
 public:
  enum class Ending { Close, Reset };

  explicit RawResponseServer(std::string response, Ending ending = Ending::Close);
  ~RawResponseServer();
  RawResponseServer(const RawResponseServer&) = delete;
  RawResponseServer& operator=(const RawResponseServer&) = delete;

  int port() const;
  std::string url(std::string_view path = "/") const;
  // The raw bytes of each request received, in order.
  std::vector<std::string> receivedRequests() const;

  // A 200 answer that announces `declaredLength` body bytes but carries only
  // `sentPart`, for a connection dropped in the middle of the body.
  static std::string cutBody(std::size_t declaredLength, std::string_view sentPart);

 private:
  std::shared_ptr<RawRequestLog> log_;
  std::unique_ptr<TcpListener> listener_;
};

}  // namespace testing_support
