// The client against real loopback servers: what goes on the wire, answers,
// redirects, connection reuse and concurrent use.
#include "base/http_client.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "http_test_environment.h"
#include "support/loopback_http_server.h"

namespace {

using base::http::Client;
using base::http::ClientOptions;
using base::http::Request;
using testing_support::LoopbackHttpServer;
using testing_support::RawResponseServer;

class HttpClientTest : public testing::Test {
 protected:
  http_testing::ProxyVariablesCleared noProxy_;
  LoopbackHttpServer server_;
};

// ---- methods and bodies ----

struct MethodCase {
  const char* method;
  const char* body;
  const char* expectedMethod;
  const char* expectedContentLength;  // nullptr: no Content-Length field
};

void PrintTo(const MethodCase& c, std::ostream* out) {
  *out << http_testing::caseLabel(std::string(c.method) + (*c.body ? "_with_body" : ""));
}

class MethodsAndBodies : public HttpClientTest, public testing::WithParamInterface<MethodCase> {};

TEST_P(MethodsAndBodies, ReachTheServerAsSent) {
  const auto& c = GetParam();
  server_.on("*", "/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.method + ":" + request.body, "text/plain");
  });
  Client client;
  auto response = client.send(Request{c.method, server_.url("/echo?x=1"), {}, c.body});
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status, 200);
  auto seen = server_.lastRequest();
  EXPECT_EQ(seen.method, c.expectedMethod);
  EXPECT_EQ(seen.target, "/echo?x=1");
  EXPECT_EQ(seen.body, c.body);
  if (c.expectedContentLength == nullptr) {
    EXPECT_FALSE(seen.hasHeader("Content-Length"));
  } else {
    EXPECT_EQ(seen.header("Content-Length"), c.expectedContentLength);
  }
  if (std::string(c.expectedMethod) == "HEAD") {
    EXPECT_EQ(response->body, "");
  } else {
    EXPECT_EQ(response->body, std::string(c.expectedMethod) + ":" + c.body);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MethodsAndBodies,
                         testing::Values(MethodCase{"GET", "", "GET", nullptr},
                                         MethodCase{"", "", "GET", nullptr},
                                         MethodCase{"POST", R"({"a":1})", "POST", "7"},
                                         MethodCase{"POST", "", "POST", "0"},
                                         MethodCase{"PUT", "put body", "PUT", "8"},
                                         MethodCase{"PATCH", "", "PATCH", "0"},
                                         MethodCase{"DELETE", "", "DELETE", nullptr},
                                         MethodCase{"DELETE", "why", "DELETE", "3"},
                                         MethodCase{"OPTIONS", "", "OPTIONS", nullptr},
                                         MethodCase{"HEAD", "", "HEAD", nullptr}));

// ---- the exact bytes of the request head ----

struct WireCase {
  const char* name;
  Request request;
  std::string transparentEncodings;
  std::string expectedHead;  // PORT stands for the server's port
};

void PrintTo(const WireCase& c, std::ostream* out) { *out << c.name; }

class RequestOnTheWire : public testing::TestWithParam<WireCase> {
 protected:
  http_testing::ProxyVariablesCleared noProxy_;
};

TEST_P(RequestOnTheWire, CarriesOnlyWhatTheCallerAskedFor) {
  const auto& c = GetParam();
  RawResponseServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  auto request = c.request;
  request.url = server.url(request.url);
  ClientOptions options;
  options.transparentEncodings = c.transparentEncodings;
  auto response = base::http::sendOnce(request, options);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->body, "ok");
  auto expected = c.expectedHead;
  expected.replace(expected.find("PORT"), 4, std::to_string(server.port()));
  ASSERT_EQ(server.receivedRequests().size(), 1u);
  EXPECT_EQ(server.receivedRequests()[0], expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestOnTheWire,
    testing::Values(
        WireCase{"bare_get", Request{"GET", "/p?q=1", {}, ""}, "",
                 "GET /p?q=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n"},
        WireCase{"transparent_decoding_asks_for_gzip", Request{"GET", "/", {}, ""}, "gzip",
                 "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip\r\n\r\n"},
        WireCase{"headers_in_order_as_spelled",
                 Request{"GET", "/",
                         {{"X-First", "1"}, {"authorization", "Bearer t"}, {"X-Empty", ""},
                          {"User-Agent", "Agent/1"}, {"Accept", "application/json"}},
                         ""},
                 "",
                 "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nX-First: 1\r\nauthorization: Bearer t\r\n"
                 "X-Empty:\r\nUser-Agent: Agent/1\r\nAccept: application/json\r\n\r\n"},
        WireCase{"own_accept_encoding_turns_decoding_off", Request{"GET", "/", {{"Accept-Encoding", "br"}}, ""},
                 "gzip", "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: br\r\n\r\n"},
        WireCase{"get_with_body", Request{"", "/", {}, "q=1"}, "",
                 "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 3\r\n\r\nq=1"},
        WireCase{"post_gets_no_content_type_or_expect",
                 Request{"POST", "/", {{"Content-Length", "999"}, {"Host", "evil"}}, std::string(2 << 20, 'x')}, "",
                 "POST / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 2097152\r\n\r\n" +
                     std::string(2 << 20, 'x')},
        WireCase{"put_with_own_content_type",
                 Request{"PUT", "/", {{"Content-Type", "application/json"}}, "{}"}, "",
                 "PUT / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: application/json\r\n"
                 "Content-Length: 2\r\n\r\n{}"}));

// ---- answers ----

TEST_F(HttpClientTest, AnyStatusIsAnAnswerWithHeadersAndBody) {
  server_.on("GET", "/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_header("X-Multi", "one");
    response.set_header("X-Multi", "two");
    response.set_content(R"({"message":"not here"})", "application/json");
  });
  Client client;
  auto response = client.get(server_.url("/missing"));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->body, R"({"message":"not here"})");
  EXPECT_EQ(response->headers.get("content-type"), "application/json");
  EXPECT_EQ(response->headers.values("x-multi"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(response->url, server_.url("/missing"));
}

// ---- redirects ----

struct RedirectCase {
  int status;
  const char* method;
  const char* body;
  const char* expectedMethod;
  const char* expectedBody;
};

void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.status << "_" << c.method; }

class Redirects : public HttpClientTest, public testing::WithParamInterface<RedirectCase> {};

TEST_P(Redirects, FollowGoRulesForMethodAndBody) {
  const auto& c = GetParam();
  server_.on("*", "/from", [status = c.status](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_header("Location", "/to?step=2");
  });
  server_.on("*", "/to", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("arrived by " + request.method, "text/plain");
  });
  Client client;
  auto response = client.send(Request{c.method, server_.url("/from"), {{"X-Kept", "yes"}}, c.body});
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->url, server_.url("/to?step=2"));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, c.expectedMethod);
  EXPECT_EQ(requests[1].body, c.expectedBody);
  EXPECT_EQ(requests[1].header("X-Kept"), "yes");
}

INSTANTIATE_TEST_SUITE_P(Table, Redirects,
                         testing::Values(RedirectCase{301, "POST", "a=1", "GET", ""},
                                         RedirectCase{302, "POST", "a=1", "GET", ""},
                                         RedirectCase{303, "PUT", "a=1", "GET", ""},
                                         RedirectCase{302, "HEAD", "", "HEAD", ""},
                                         RedirectCase{307, "POST", "a=1", "POST", "a=1"},
                                         RedirectCase{308, "PATCH", "a=1", "PATCH", "a=1"}));

class RedirectChain : public HttpClientTest {
 protected:
  // /hop/N redirects to /hop/N-1; /hop/0 answers.
  void SetUp() override {
    server_.on("GET", "*", [](const httplib::Request& request, httplib::Response& response) {
      int left = std::stoi(request.path.substr(std::string("/hop/").size()));
      if (left == 0) {
        response.set_content("end", "text/plain");
        return;
      }
      response.status = 302;
      response.set_header("Location", "/hop/" + std::to_string(left - 1));
    });
  }
};

TEST_F(RedirectChain, TenRedirectsAreFollowedTheEleventhFails) {
  Client client;
  auto ten = client.get(server_.url("/hop/10"));
  ASSERT_TRUE(ten) << ten.error().message();
  EXPECT_EQ(ten->body, "end");

  auto eleven = client.get(server_.url("/hop/11"));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().message(), "Get \"" + server_.url("/hop/0") + "\": stopped after 10 redirects");
}

TEST_F(HttpClientTest, RedirectToAnotherHostDropsCredentials) {
  // 127.0.0.1 and localhost reach the same server under two host names.
  std::string otherHost = "http://localhost:" + std::to_string(server_.port());
  server_.on("GET", "/same", [](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", "/other");
  });
  server_.on("GET", "/other", [otherHost](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", otherHost + "/final");
  });
  server_.reply("GET", "/final", 200, "done");
  Client client;
  auto response =
      client.send(Request{"GET", server_.url("/same"), {{"Authorization", "Bearer secret"}, {"Cookie", "s=1"}, {"X-Other", "1"}}, ""});
  ASSERT_TRUE(response) << response.error().message();
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer secret") << "same host keeps credentials";
  EXPECT_FALSE(requests[2].hasHeader("Authorization"));
  EXPECT_FALSE(requests[2].hasHeader("Cookie"));
  EXPECT_EQ(requests[2].header("X-Other"), "1");
}

TEST_F(HttpClientTest, RedirectStatusWithoutLocationIsReturned) {
  server_.reply("GET", "/nowhere", 302, "no location");
  Client client;
  auto response = client.get(server_.url("/nowhere"));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->body, "no location");
  EXPECT_EQ(server_.requestCount(), 1u);
}

// ---- connections ----

TEST_F(HttpClientTest, ClientReusesItsConnectionAndSendOnceDoesNot) {
  server_.reply("GET", "/", 200, "hi");
  Client client;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.get(server_.url()));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(base::http::sendOnce(Request{"GET", server_.url(), {}, ""}));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 6u);
  std::set<int> clientPorts{requests[0].remotePort, requests[1].remotePort, requests[2].remotePort};
  std::set<int> oneOffPorts{requests[3].remotePort, requests[4].remotePort, requests[5].remotePort};
  EXPECT_EQ(clientPorts.size(), 1u);
  EXPECT_EQ(oneOffPorts.size(), 3u);
  EXPECT_FALSE(oneOffPorts.contains(requests[0].remotePort));
}

TEST_F(HttpClientTest, OneClientServesManyThreadsAtOnce) {
  server_.on("POST", "/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("echo:" + request.body, "text/plain");
  });
  Client client;
  constexpr int kThreads = 16;
  constexpr int kCallsPerThread = 25;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsPerThread; ++i) {
        std::string body = std::to_string(t) + "/" + std::to_string(i);
        auto response = client.send(Request{"POST", server_.url("/echo"), {}, body});
        if (!response || response->body != "echo:" + body) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_EQ(server_.requestCount(), static_cast<std::size_t>(kThreads * kCallsPerThread));
}

// ---- requests that cannot be sent ----

TEST(RequestValidation, CatchesWhatGoCatchesBeforeSending) {
  http_testing::ProxyVariablesCleared noProxy;
  LoopbackHttpServer server;
  struct Case {
    Request request;
    std::string expected;
  };
  std::string url = server.url("/x");
  for (const auto& c : {
           Case{Request{"BAD METHOD", url, {}, ""}, "net/http: invalid method \"BAD METHOD\""},
           Case{Request{"GET", "ftp://127.0.0.1/x", {}, ""}, "unsupported protocol scheme \"ftp\""},
           Case{Request{"GET", "127.0.0.1/x", {}, ""}, "unsupported protocol scheme \"\""},
           Case{Request{"GET", url, {{"X-Bad", "a\r\nInjected: 1"}}, ""},
                "net/http: invalid header field value for \"X-Bad\""},
           Case{Request{"GET", url, {{"Bad Name", "v"}}, ""}, "net/http: invalid header field name \"Bad Name\""},
       }) {
    auto response = base::http::sendOnce(c.request);
    ASSERT_FALSE(response) << c.expected;
    EXPECT_TRUE(response.error().contains(c.expected)) << response.error().message();
  }
  EXPECT_EQ(server.requestCount(), 0u);

  EXPECT_TRUE(base::http::validateRequest(Request{"", url, {}, ""}));
  EXPECT_TRUE(base::http::validateRequest(Request{"PATCH", "ftp://still.parses/", {}, ""}))
      << "the scheme is checked when sending, as in Go";
  auto badUrl = base::http::validateRequest(Request{"GET", "http://a b/\n", {}, ""});
  ASSERT_FALSE(badUrl);
  EXPECT_EQ(badUrl.error().message(), "parse \"http://a b/\n\": net/url: invalid control character in URL");
  auto badMethod = base::http::validateRequest(Request{"GE T", url, {}, ""});
  ASSERT_FALSE(badMethod);
  EXPECT_EQ(badMethod.error().message(), "net/http: invalid method \"GE T\"");
}

TEST(OperationName, IsTheMethodAsGoPrintsIt) {
  EXPECT_EQ(base::http::operationName("GET"), "Get");
  EXPECT_EQ(base::http::operationName("PATCH"), "Patch");
  EXPECT_EQ(base::http::operationName("delete"), "Delete");
  EXPECT_EQ(base::http::operationName(""), "Get");
}

}  // namespace
