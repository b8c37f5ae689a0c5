#pragma once
// What every connection of one bridge server shares (internal to the server).

#include <boost/beast/http.hpp>

#include <cstddef>
#include <string>

#include "client/bridge/bridge_token.h"
#include "client/bridge/calls_in_flight.h"
#include "client/bridge/method_registry.h"
#include "client/bridge/page_bundle.h"
#include "client/bridge/worker_pool.h"

namespace client::bridge {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

struct ServerContext {
  const MethodRegistry& methods;
  const PageBundle& page;
  const BridgeToken& token;
  std::string authority;              // "127.0.0.1:PORT"
  std::string origin;                 // "http://127.0.0.1:PORT"
  std::string contentSecurityPolicy;
  std::size_t maxBodyBytes;
  WorkerPool& workers;
  CallsInFlight& calls;
};

}  // namespace client::bridge
