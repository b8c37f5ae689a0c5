#include "client/bridge/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>

#include <optional>
#include <thread>

#include "base/log.h"
#include "client/bridge/bridge_token.h"
#include "client/bridge/http_answers.h"
#include "client/bridge/http_session.h"
#include "client/bridge/server_context.h"

namespace client::bridge {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct Server::Impl {
  Impl(const MethodRegistry& methods, PageBundle page, ServerOptions options)
      : methods(methods), page(std::move(page)), options(std::move(options)), workers(this->options.maxWorkers) {}
  ~Impl() {
    workers.shutdown();
    acceptor.reset();
    io.reset();
  }

  base::Result<void> listen();
  base::Result<void> listenOn(std::uint16_t port);
  void acceptNext();

  const MethodRegistry& methods;
  const PageBundle page;
  const ServerOptions options;
  // Both end in stop(), after the pool: the calls in the pool hold sessions
  // whose sockets belong to the context, and ending the context closes every
  // connection still open.
  std::optional<asio::io_context> io{std::in_place, 1};
  std::optional<tcp::acceptor> acceptor{std::in_place, *io};
  WorkerPool workers;
  CallsInFlight calls;
  std::optional<BridgeToken> token;
  std::optional<ServerContext> context;
  std::thread ioThread;
  std::uint16_t port = 0;
};

base::Result<void> Server::Impl::listen() {
  if (options.listen.port == 0 && options.preferredPort != 0 && listenOn(options.preferredPort)) return {};
  return listenOn(options.listen.port);
}

base::Result<void> Server::Impl::listenOn(std::uint16_t wanted) {
  boost::system::error_code error;
  const auto address = asio::ip::make_address(options.listen.host, error);
  if (error) return base::fail(fmt::format("bridge: bad listen address {}: {}", options.listen.host, error.message()));
  const tcp::endpoint endpoint(address, wanted);
  acceptor->open(endpoint.protocol(), error);
  // Lets a new start take its port back while the last one's connections linger in TIME_WAIT.
  if (!error) acceptor->set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor->bind(endpoint, error);
  if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    boost::system::error_code ignored;
    acceptor->close(ignored);  // ready for another try
    const ListenAddress where{.host = options.listen.host, .port = wanted};
    return base::fail(fmt::format("bridge: listen {}: {}", authorityOf(where), error.message()));
  }
  port = acceptor->local_endpoint().port();
  return {};
}

void Server::Impl::acceptNext() {
  acceptor->async_accept(asio::make_strand(*io), [this](boost::system::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (!error) {
      // Answers are small and often go out back to back; Nagle's algorithm
      // would hold the second one for the first's acknowledgement (~40 ms).
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<HttpSession>(std::move(socket), *context)->start();
    }
    acceptNext();
  });
}

Server::Server(const MethodRegistry& methods, PageBundle page, ServerOptions options)
    : impl_(std::make_unique<Impl>(methods, std::move(page), std::move(options))) {}

Server::~Server() { stop(); }

base::Result<void> Server::start() {
  if (!impl_->io || impl_->ioThread.joinable()) return base::fail("bridge: the server starts only once");
  auto token = BridgeToken::generate();
  if (!token) return std::unexpected(token.error());
  impl_->token = std::move(*token);
  if (auto listening = impl_->listen(); !listening) return listening;
  const ListenAddress bound{.host = impl_->options.listen.host, .port = impl_->port};
  const std::string authority = authorityOf(bound);
  const std::string origin = "http://" + authority;
  impl_->context.emplace(ServerContext{.methods = impl_->methods,
                                       .page = impl_->page,
                                       .token = *impl_->token,
                                       .authority = authority,
                                       .origin = origin,
                                       .contentSecurityPolicy = contentSecurityPolicyFor(origin, authority),
                                       .maxBodyBytes = impl_->options.maxBodyBytes,
                                       .workers = impl_->workers,
                                       .calls = impl_->calls});
  impl_->acceptNext();
  impl_->ioThread = std::thread([impl = impl_.get()] { impl->io->run(); });
  return {};
}

void Server::stop() {
  if (!impl_->ioThread.joinable()) return;
  impl_->io->stop();
  impl_->ioThread.join();
  // The calls still running must end before the methods' owner may go;
  // their answers go nowhere.
  impl_->workers.shutdown();
  impl_->acceptor.reset();
  impl_->io.reset();
}

bool Server::waitForAnswers(std::chrono::milliseconds limit) const { return impl_->calls.waitUntilNone(limit); }

std::uint16_t Server::port() const { return impl_->port; }

std::string Server::origin() const { return impl_->context ? impl_->context->origin : std::string(); }

std::string Server::pageUrl() const { return origin() + "/#token=" + token(); }

const std::string& Server::token() const {
  static const std::string none;
  return impl_->token ? impl_->token->text() : none;
}

}  // namespace client::bridge
