#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

constexpr const char* kLoopback = "127.0.0.1";

std::string loopbackUrl(int port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// A TCP socket bound to 127.0.0.1 on a port the system picks.
int boundSocket(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind on 127.0.0.1 failed");
  }
  port = ntohs(address.sin_port);
  return fd;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::size_t declaredContentLength(const std::string& head) {
  auto lowered = lower(head);
  auto at = lowered.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::stoul(lowered.substr(at + 17));
}

// Reads one request (head plus Content-Length body) or whatever arrives
// within a short wait.
std::string readRequest(int fd) {
  std::string received;
  std::size_t wanted = std::string::npos;
  char buffer[16384];
  while (received.size() < wanted) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 2000) <= 0) break;
    auto count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    received.append(buffer, static_cast<std::size_t>(count));
    if (auto headEnd = received.find("\r\n\r\n"); headEnd != std::string::npos && wanted == std::string::npos) {
      wanted = headEnd + 4 + declaredContentLength(received.substr(0, headEnd + 2));
    }
  }
  return received;
}

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    auto count = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (count <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(count));
  }
}

void resetConnection(int fd) {
  linger abortive{1, 0};  // closing with a zero linger sends RST
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  ::close(fd);
}

}  // namespace

// ---- RecordedRequest ----

std::string RecordedRequest::header(const std::string& name) const {
  auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

bool RecordedRequest::hasHeader(const std::string& name) const { return headers.count(name) > 0; }

// ---- LoopbackHttpServer ----

LoopbackHttpServer::LoopbackHttpServer() {
  // Enough workers that idle keep-alive connections never starve new ones.
  server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server_.set_keep_alive_max_count(1000);
  // cpp-httplib writes head and body separately; without this, Nagle's
  // algorithm and delayed acknowledgements add 40 ms to many answers.
  server_.set_tcp_nodelay(true);
  installRouting();
  port_ = server_.bind_to_any_port(kLoopback);
  if (port_ <= 0) throw std::runtime_error("LoopbackHttpServer: bind failed");
  server_.widenBacklog();
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // cpp-httplib ignores stop() until its accept loop runs, so a server
  // destroyed right away would block forever; wait for the loop first.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackHttpServer::Server::widenBacklog() { ::listen(svr_sock_, 256); }

LoopbackHttpServer::~LoopbackHttpServer() {
  server_.stop();
  thread_.join();
}

std::string LoopbackHttpServer::url(std::string_view path) const { return loopbackUrl(port_, path); }

void LoopbackHttpServer::installRouting() {
  auto dispatchAll = [this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, response);
  };
  server_.Get(".*", dispatchAll);
  server_.Post(".*", dispatchAll);
  server_.Put(".*", dispatchAll);
  server_.Patch(".*", dispatchAll);
  server_.Delete(".*", dispatchAll);
  server_.Options(".*", dispatchAll);
  // cpp-httplib routes CONNECT nowhere; it is served before routing. It has
  // no body, so nothing is lost by not waiting for one.
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (request.method != "CONNECT") return httplib::Server::HandlerResponse::Unhandled;
    dispatch(request, response);
    return httplib::Server::HandlerResponse::Handled;
  });
}

void LoopbackHttpServer::dispatch(const httplib::Request& request, httplib::Response& response) {
  record(request);
  if (auto handler = findHandler(request.method == "HEAD" ? "GET" : request.method, request.path)) {
    handler(request, response);
  } else {
    response.status = 404;
  }
  // cpp-httplib compresses text answers on its own when the request accepts
  // gzip or br, even over a Content-Encoding the handler set. The request is
  // a mutable object inside cpp-httplib; without this field it leaves the
  // body as the handler made it.
  const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
}

Handler LoopbackHttpServer::findHandler(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mutex_);
  for (auto route = routes_.rbegin(); route != routes_.rend(); ++route) {
    bool methodMatches = route->method == "*" || route->method == method;
    bool pathMatches = route->path == "*" || route->path == path;
    if (methodMatches && pathMatches) return route->handler;
  }
  return {};
}

void LoopbackHttpServer::record(const httplib::Request& request) {
  RecordedRequest recorded{request.method, request.target, request.path, request.headers, request.body,
                           request.remote_port};
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(recorded));
}

void LoopbackHttpServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_.push_back({std::move(method), std::move(path), std::move(handler)});
}

void LoopbackHttpServer::reply(std::string method, std::string path, int status, std::string body,
                               std::string contentType) {
  on(std::move(method), std::move(path),
     [status, body = std::move(body), contentType = std::move(contentType)](const httplib::Request&,
                                                                            httplib::Response& response) {
       response.status = status;
       response.set_content(body, contentType);
     });
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoopbackHttpServer::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

RecordedRequest LoopbackHttpServer::lastRequest() const {
  std::lock_guard lock(mutex_);
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

// ---- RefusingPort ----

RefusingPort::RefusingPort() { socket_ = boundSocket(port_); }

RefusingPort::~RefusingPort() { ::close(socket_); }

std::string RefusingPort::url(std::string_view path) const { return loopbackUrl(port_, path); }

// ---- TcpListener: accept loop shared by the raw servers ----

class TcpListener {
 public:
  using OnConnection = std::function<void(int fd)>;

  explicit TcpListener(OnConnection onConnection) : onConnection_(std::move(onConnection)) {
    socket_ = boundSocket(port_);
    if (::listen(socket_, 64) != 0 || ::pipe2(wakeUp_, O_CLOEXEC) != 0) {
      ::close(socket_);
      throw std::runtime_error("TcpListener: listen failed");
    }
    thread_ = std::thread([this] { acceptLoop(); });
  }

  ~TcpListener() {
    stopping_ = true;
    (void)::write(wakeUp_[1], "x", 1);
    thread_.join();
    ::close(socket_);
    ::close(wakeUp_[0]);
    ::close(wakeUp_[1]);
  }

  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  void acceptLoop() {
    while (!stopping_) {
      pollfd waiting[2] = {{socket_, POLLIN, 0}, {wakeUp_[0], POLLIN, 0}};
      if (::poll(waiting, 2, -1) <= 0 || stopping_) continue;
      int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      ++accepted_;
      onConnection_(connection);
    }
  }

  OnConnection onConnection_;
  int socket_ = -1;
  int port_ = 0;
  int wakeUp_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// ---- SilentServer ----

namespace {

// Connections the silent server holds open until it is destroyed.
struct HeldConnections {
  std::mutex mutex;
  std::vector<int> fds;
  ~HeldConnections() {
    for (int fd : fds) ::close(fd);
  }
};

}  // namespace

SilentServer::SilentServer() {
  auto held = std::make_shared<HeldConnections>();
  listener_ = std::make_unique<TcpListener>([held](int fd) {
    std::lock_guard lock(held->mutex);
    held->fds.push_back(fd);
  });
}

SilentServer::~SilentServer() = default;

int SilentServer::port() const { return listener_->port(); }

std::string SilentServer::url(std::string_view path) const { return loopbackUrl(port(), path); }

int SilentServer::acceptedConnections() const { return listener_->accepted(); }

// ---- RawResponseServer ----

struct RawRequestLog {
  std::mutex mutex;
  std::vector<std::string> requests;
};

RawResponseServer::RawResponseServer(std::string response, Ending ending)
    : log_(std::make_shared<RawRequestLog>()) {
  listener_ = std::make_unique<TcpListener>([log = log_, response = std::move(response), ending](int fd) {
    auto request = readRequest(fd);
    {
      std::lock_guard lock(log->mutex);
      log->requests.push_back(std::move(request));
    }
    writeAll(fd, response);
    if (ending == Ending::Reset) {
      resetConnection(fd);
    } else {
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
  });
}

RawResponseServer::~RawResponseServer() = default;

int RawResponseServer::port() const { return listener_->port(); }

std::string RawResponseServer::url(std::string_view path) const { return loopbackUrl(port(), path); }

std::vector<std::string> RawResponseServer::receivedRequests() const {
  std::lock_guard lock(log_->mutex);
  return log_->requests;
}

std::string RawResponseServer::cutBody(std::size_t declaredLength, std::string_view sentPart) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(declaredLength) + "\r\n\r\n" + std::string(sentPart);
}

}  // namespace testing_support
