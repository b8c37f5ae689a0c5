// Transparent gzip/br decoding versus the raw body, against a loopback server
// that encodes its answer in whatever the request accepts.
#include <gtest/gtest.h>

#include "base/http_client.h"
#include "http_test_environment.h"
#include "support/compression.h"
#include "support/loopback_http_server.h"

namespace {

using base::http::ClientOptions;
using base::http::Request;

const std::string kDocument = "proxies:\n" + std::string(2000, '-') + "\nrules: []\n";

std::string encoded(const std::string& encoding) {
  return encoding == "br" ? testing_support::brotliCompress(kDocument) : testing_support::gzipCompress(kDocument);
}

struct EncodingCase {
  const char* name;
  std::string serverEncoding;        // what the server answers with, if the request accepts it
  std::string transparentEncodings;  // client option
  std::string requestAcceptEncoding; // "" = the request sets none
  std::string expectedAcceptEncoding;  // as the server saw it
  bool expectDecoded;
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

class ContentEncoding : public testing::TestWithParam<EncodingCase> {
 protected:
  http_testing::ProxyVariablesCleared noProxy_;
  testing_support::LoopbackHttpServer server_;
};

TEST_P(ContentEncoding, IsDecodedOnlyWhenTheClientAskedByItself) {
  const auto& c = GetParam();
  server_.on("GET", "/config", [&c](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("Accept-Encoding").find(c.serverEncoding) == std::string::npos) {
      response.set_content(kDocument, "text/yaml");
      return;
    }
    response.set_header("Content-Encoding", c.serverEncoding);
    response.set_content(encoded(c.serverEncoding), "text/yaml");
  });
  ClientOptions options;
  options.transparentEncodings = c.transparentEncodings;
  Request request{"GET", server_.url("/config"), {}, ""};
  if (!c.requestAcceptEncoding.empty()) request.headers.add("Accept-Encoding", c.requestAcceptEncoding);

  auto response = base::http::Client(options).send(request);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(server_.lastRequest().header("Accept-Encoding"), c.expectedAcceptEncoding);
  if (c.expectDecoded) {
    EXPECT_EQ(response->body, kDocument);
    EXPECT_FALSE(response->headers.has("Content-Encoding"));
    EXPECT_FALSE(response->headers.has("Content-Length")) << "the length was that of the encoded body";
  } else {
    EXPECT_EQ(response->body, encoded(c.serverEncoding));
    EXPECT_EQ(response->headers.get("Content-Encoding"), c.serverEncoding);
    EXPECT_EQ(response->headers.get("Content-Length"), std::to_string(response->body.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContentEncoding,
    testing::Values(
        EncodingCase{"gzip_transparent_by_default", "gzip", "gzip", "", "gzip", true},
        EncodingCase{"br_transparent_when_asked_for", "br", "gzip, br", "", "gzip, br", true},
        EncodingCase{"gzip_raw_when_request_sets_accept_encoding", "gzip", "gzip", "gzip, deflate, br",
                     "gzip, deflate, br", false},
        EncodingCase{"br_raw_when_request_sets_accept_encoding", "br", "gzip, br", "gzip, deflate, br",
                     "gzip, deflate, br", false}));

TEST(ContentEncodingOff, SendsNoAcceptEncodingAndLeavesTheBody) {
  http_testing::ProxyVariablesCleared noProxy;
  testing_support::LoopbackHttpServer server;
  server.reply("GET", "/plain", 200, kDocument, "text/yaml");
  ClientOptions options;
  options.transparentEncodings = "";
  auto response = base::http::sendOnce(Request{"GET", server.url("/plain"), {}, ""}, options);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_FALSE(server.lastRequest().hasHeader("Accept-Encoding"));
  EXPECT_EQ(response->body, kDocument);
}

TEST(ContentEncodingBroken, CorruptGzipIsAnError) {
  http_testing::ProxyVariablesCleared noProxy;
  testing_support::LoopbackHttpServer server;
  server.on("GET", "/broken", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Encoding", "gzip");
    response.set_content("this is not gzip at all", "text/plain");
  });
  auto response = base::http::sendOnce(Request{"GET", server.url("/broken"), {}, ""});
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().contains("gzip: invalid compressed body")) << response.error().message();
}

}  // namespace
