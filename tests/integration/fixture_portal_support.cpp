#include "fixture_portal_support.h"

namespace portal_testing {
namespace {

constexpr const char* kPrefix = "/api/v1/";

Reply replyOf(const httplib::Result& result) {
  if (!result) throw std::runtime_error("the fixture panel did not answer");
  Reply reply{result->status, result->headers, result->body, json::parse(result->body, nullptr, false)};
  if (reply.body.is_discarded()) reply.body = nullptr;
  return reply;
}

httplib::Headers withAuthorization(httplib::Headers headers, const std::string& authorization) {
  if (!authorization.empty()) headers.emplace("Authorization", authorization);
  return headers;
}

}  // namespace

std::string Reply::header(const std::string& name) const {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

json baseScenario() {
  return {
      {"accounts",
       {{{"email", "ann@example.com"},
         {"password", "ann-password"},
         {"auth_data", kAnn},
         {"token", "ann-token"},
         {"subscribe",
          {{"plan_id", 1}, {"email", "ann@example.com"}, {"expired_at", 4102444800LL},
           {"transfer_enable", 107374182400LL}, {"u", 1024}, {"d", 2048}, {"token", "ann-token"},
           {"subscribe_url", "{{base_url}}/s/ann-token"}}}},
        {{"email", "bob@example.com"}, {"password", "bob-password"}, {"auth_data", kBob}}}},
  };
}

Reply PortalTest::get(const std::string& target, const std::string& authorization, httplib::Headers headers) {
  httplib::Client client("127.0.0.1", panel_.port());
  return replyOf(client.Get(kPrefix + target, withAuthorization(std::move(headers), authorization)));
}

Reply PortalTest::post(const std::string& target, const json& body, const std::string& authorization,
                       httplib::Headers headers) {
  httplib::Client client("127.0.0.1", panel_.port());
  return replyOf(client.Post(kPrefix + target, withAuthorization(std::move(headers), authorization), body.dump(),
                             "application/json"));
}

Reply PortalTest::postForm(const std::string& target, const httplib::Params& form, const std::string& authorization) {
  httplib::Client client("127.0.0.1", panel_.port());
  return replyOf(client.Post(kPrefix + target, withAuthorization({}, authorization), form));
}

}  // namespace portal_testing
