// Transport failures and their Go-shaped texts, against real loopback peers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stop_token>
#include <thread>

#include "base/http_client.h"
#include "http_test_environment.h"
#include "support/compression.h"
#include "support/loopback_http_server.h"

namespace {

using base::http::Client;
using base::http::ClientOptions;
using base::http::Request;
using std::chrono::milliseconds;
using testing_support::LoopbackHttpServer;
using testing_support::RawResponseServer;

using Clock = std::chrono::steady_clock;

std::string inQuotes(const std::string& url) { return "\"" + url + "\""; }

class HttpFailureTest : public testing::Test {
 protected:
  http_testing::ProxyVariablesCleared noProxy_;
};

TEST_F(HttpFailureTest, RefusedConnectionNamesTheAddress) {
  testing_support::RefusingPort refusing;
  std::string address = "127.0.0.1:" + std::to_string(refusing.port());
  auto response = Client().send(Request{"POST", refusing.url("/api"), {}, "x"});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(),
            "Post " + inQuotes(refusing.url("/api")) + ": dial tcp " + address + ": connect: connection refused");
  ASSERT_NE(response.error().cause(), nullptr);
  EXPECT_EQ(response.error().cause()->message(), "dial tcp " + address + ": connect: connection refused");
  EXPECT_EQ(response.error().systemCode(), ECONNREFUSED);
}

TEST_F(HttpFailureTest, ErrorTextsHideThePasswordOfTheUrl) {
  testing_support::RefusingPort refusing;
  std::string url = "http://user:s3cret@127.0.0.1:" + std::to_string(refusing.port()) + "/x";
  auto response = base::http::sendOnce(Request{"GET", url, {}, ""});
  ASSERT_FALSE(response);
  EXPECT_FALSE(response.error().contains("s3cret")) << response.error().message();
  EXPECT_TRUE(response.error().message().starts_with(
      "Get \"http://user:***@127.0.0.1:" + std::to_string(refusing.port()) + "/x\": dial tcp"))
      << response.error().message();
}

TEST_F(HttpFailureTest, UnknownHostIsNoSuchHost) {
  ClientOptions options;
  options.timeout = milliseconds(10000);  // a slow resolver must not hang the test
  auto response = base::http::sendOnce(Request{"GET", "http://no-such-host.invalid/x", {}, ""}, options);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(),
            "Get \"http://no-such-host.invalid/x\": dial tcp: lookup no-such-host.invalid: no such host");
}

TEST_F(HttpFailureTest, ServerThatNeverAnswersTimesOutAfterTheLimit) {
  testing_support::SilentServer silent;
  ClientOptions options;
  options.timeout = milliseconds(300);
  Client client(options);
  auto started = Clock::now();
  auto response = client.get(silent.url("/slow"));
  auto elapsed = Clock::now() - started;
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(),
            "Get " + inQuotes(silent.url("/slow")) +
                ": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  // About the limit: libcurl's timer may fire a fraction of a millisecond early.
  EXPECT_GE(elapsed, milliseconds(250));
  EXPECT_LT(elapsed, milliseconds(3000));
  EXPECT_EQ(silent.acceptedConnections(), 1);
}

// A stop request ends the call in whatever phase it is; the call's own
// limit, far off, would otherwise end it with a deadline error.
TEST_F(HttpFailureTest, StopRequestCancelsTheCallInEveryPhase) {
  struct Case {
    const char* phase;
    bool stopBeforeTheCall;
    bool bodyStarts;  // the head and a first piece of the body arrive, then nothing
  };
  const Case cases[] = {
      {"before the call", true, false},
      {"awaiting the head", false, false},
      {"reading the body", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    testing_support::SilentServer silent;
    LoopbackHttpServer stalling;
    std::atomic<bool> released{false};
    stalling.on("GET", "/stall", [&released](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(100, "text/plain", [&released](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write("start", 5);
        for (int i = 0; i < 1000 && !released; ++i) std::this_thread::sleep_for(milliseconds(20));
        return false;
      });
    });
    const std::string url = c.bodyStarts ? stalling.url("/stall") : silent.url("/never");
    std::stop_source stop;
    if (c.stopBeforeTheCall) stop.request_stop();
    std::jthread stopper([&stop, &silent, &c](std::stop_token ended) {
      // Once the call is under way (the silent server has its connection).
      for (int i = 0; i < 500 && !ended.stop_requested(); ++i) {
        if (c.bodyStarts ? i >= 10 : silent.acceptedConnections() > 0) break;
        std::this_thread::sleep_for(milliseconds(20));
      }
      stop.request_stop();
    });
    ClientOptions options;
    options.timeout = std::chrono::seconds(30);
    options.stop = stop.get_token();
    auto response = base::http::sendOnce(Request{"GET", url, {}, ""}, options);
    released = true;
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().message(), "Get " + inQuotes(url) + ": context canceled");
    if (c.stopBeforeTheCall) {
      EXPECT_EQ(silent.acceptedConnections(), 0) << "nothing was sent";
    }
  }
}

TEST_F(HttpFailureTest, BodyThatStallsTimesOutWhileReadingIt) {
  LoopbackHttpServer server;
  std::atomic<bool> released{false};
  server.on("GET", "/stall", [&released](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(100, "text/plain", [&released](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("start", 5);
      for (int i = 0; i < 100 && !released; ++i) std::this_thread::sleep_for(milliseconds(20));
      return false;
    });
  });
  ClientOptions options;
  options.timeout = milliseconds(300);
  auto response = base::http::sendOnce(Request{"GET", server.url("/stall"), {}, ""}, options);
  released = true;
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(),
            "Get " + inQuotes(server.url("/stall")) +
                ": context deadline exceeded (Client.Timeout or context cancellation while reading body)");
}

TEST_F(HttpFailureTest, TimeLimitCoversTheWholeRedirectChain) {
  LoopbackHttpServer server;
  // Each hop takes 150 ms; five of them cannot fit into 400 ms.
  server.on("GET", "*", [](const httplib::Request& request, httplib::Response& response) {
    std::this_thread::sleep_for(milliseconds(150));
    int left = std::stoi(request.path.substr(1));
    if (left == 0) {
      response.set_content("end", "text/plain");
      return;
    }
    response.status = 302;
    response.set_header("Location", "/" + std::to_string(left - 1));
  });
  ClientOptions options;
  options.timeout = milliseconds(400);
  auto response = Client(options).get(server.url("/4"));
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().contains("context deadline exceeded (Client.Timeout")) << response.error().message();
  EXPECT_LE(server.requestCount(), 3u);
}

// A listener whose accept queue is full and that never accepts: further
// connection attempts get no answer at all, as with a host that drops packets.
class UnansweredConnectPort {
 public:
  UnansweredConnectPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    ::listen(listener_, 0);
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < 3; ++i) {
      int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(filler);
    }
    std::this_thread::sleep_for(milliseconds(50));  // let the queue fill
  }
  ~UnansweredConnectPort() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

TEST_F(HttpFailureTest, ConnectLimitGivesADialTimeout) {
  UnansweredConnectPort port;
  ClientOptions options;
  options.connectTimeout = milliseconds(300);
  options.timeout = milliseconds(5000);
  std::string url = "http://127.0.0.1:" + std::to_string(port.port()) + "/";
  auto started = Clock::now();
  auto response = base::http::sendOnce(Request{"GET", url, {}, ""}, options);
  auto elapsed = Clock::now() - started;
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(),
            "Get " + inQuotes(url) + ": dial tcp 127.0.0.1:" + std::to_string(port.port()) + ": i/o timeout");
  EXPECT_LT(elapsed, milliseconds(3000)) << "the connect limit, not the overall one, must end the call";
}

// ---- connections cut by the server ----

struct CutCase {
  const char* name;
  std::string response;
  RawResponseServer::Ending ending;
  std::string expectedTail;
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class CutConnections : public HttpFailureTest, public testing::WithParamInterface<CutCase> {};

TEST_P(CutConnections, ReportEofOrReset) {
  const auto& c = GetParam();
  RawResponseServer server(c.response, c.ending);
  auto response = base::http::sendOnce(Request{"GET", server.url("/file"), {}, ""});
  ASSERT_FALSE(response);
  const auto& text = response.error().message();
  EXPECT_TRUE(text.starts_with("Get " + inQuotes(server.url("/file")) + ": ")) << text;
  EXPECT_TRUE(text.ends_with(c.expectedTail)) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CutConnections,
    testing::Values(
        CutCase{"closed_before_answering", "", RawResponseServer::Ending::Close, ": EOF"},
        CutCase{"closed_mid_body", RawResponseServer::cutBody(1000, "only part"), RawResponseServer::Ending::Close,
                ": unexpected EOF"},
        CutCase{"reset_mid_body", RawResponseServer::cutBody(1000, "only part"), RawResponseServer::Ending::Reset,
                "read: connection reset by peer"}));

// ---- body size cap ----

struct CapCase {
  const char* name;
  std::size_t limit;
  std::string body;
  bool gzipped;
  bool succeeds;
};

void PrintTo(const CapCase& c, std::ostream* out) { *out << c.name; }

class BodyCap : public HttpFailureTest, public testing::WithParamInterface<CapCase> {};

TEST_P(BodyCap, LongerBodiesFailInsteadOfBeingCut) {
  const auto& c = GetParam();
  LoopbackHttpServer server;
  server.on("GET", "/body", [&c](const httplib::Request&, httplib::Response& response) {
    if (c.gzipped) response.set_header("Content-Encoding", "gzip");
    response.set_content(c.gzipped ? testing_support::gzipCompress(c.body) : c.body, "application/octet-stream");
  });
  ClientOptions options;
  options.maxBodyBytes = c.limit;
  auto response = Client(options).get(server.url("/body"));
  if (c.succeeds) {
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->body, c.body);
    return;
  }
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(), "Get " + inQuotes(server.url("/body")) +
                                            ": http: response body too large (limit " + std::to_string(c.limit) +
                                            " bytes)");
}

INSTANTIATE_TEST_SUITE_P(
    Table, BodyCap,
    testing::Values(CapCase{"at_the_limit", 1000, std::string(1000, 'a'), false, true},
                    CapCase{"one_byte_over", 1000, std::string(1001, 'a'), false, false},
                    // The decoded size counts: a small gzip body can unpack to far more.
                    CapCase{"gzip_bomb", 64 * 1024, std::string(4 << 20, '\0'), true, false},
                    CapCase{"gzip_within", 64 * 1024, std::string(60 * 1024, 'z'), true, true}));

TEST(DefaultOptions, CapBodiesAt64MiB) { EXPECT_EQ(ClientOptions{}.maxBodyBytes, 64u * 1024 * 1024); }

// ---- TLS ----

TEST_F(HttpFailureTest, HttpsToAPlainHttpServerIsATlsError) {
  LoopbackHttpServer server;
  std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  auto response = base::http::sendOnce(Request{"GET", url, {}, ""});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(), "Get " + inQuotes(url) + ": tls: first record does not look like a TLS handshake");
}

// An HTTPS server on loopback with a certificate that nobody vouches for.
class SelfSignedHttpsServer {
 public:
  SelfSignedHttpsServer() : key_(EVP_EC_gen("P-256")), certificate_(X509_new()) {
    X509_set_version(certificate_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate_), 3600);
    X509_NAME* name = X509_get_subject_name(certificate_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate_, name);
    X509_set_pubkey(certificate_, key_);
    X509_sign(certificate_, key_, EVP_sha256());
    server_ = std::make_unique<httplib::SSLServer>(certificate_, key_);
    server_->Get("/", [](const httplib::Request&, httplib::Response& response) { response.set_content("secret", "text/plain"); });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(milliseconds(1));
  }
  ~SelfSignedHttpsServer() {
    server_->stop();
    thread_.join();
    X509_free(certificate_);
    EVP_PKEY_free(key_);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  EVP_PKEY* key_;
  X509* certificate_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(HttpFailureTest, CertificatesAreVerifiedByDefault) {
  SelfSignedHttpsServer server;
  auto response = base::http::sendOnce(Request{"GET", server.url(), {}, ""});
  ASSERT_FALSE(response) << "a self-signed certificate must not be accepted";
  EXPECT_EQ(response.error().message(), "Get " + inQuotes(server.url()) +
                                            ": tls: failed to verify certificate: x509: certificate signed by "
                                            "unknown authority");
}

}  // namespace
