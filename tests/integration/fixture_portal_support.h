#pragma once
// Shared parts of the fixture panel's portal tests: a panel process per test
// with a scenario, and requests that give status, headers and the parsed body.

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

#include "fixtures/panel/fixture_panel_process.h"

namespace portal_testing {

using nlohmann::json;

inline constexpr const char* kAnn = "Bearer ann";  // ann@example.com, subscribed
inline constexpr const char* kBob = "Bearer bob";  // bob@example.com, no plan

struct Reply {
  int status = 0;
  httplib::Headers headers;
  std::string text;
  json body;  // null when the body is not JSON

  std::string header(const std::string& name) const;
  // The envelope's or exception's "message".
  std::string message() const { return body.is_object() ? body.value("message", "") : ""; }
  const json& data() const { return body.at("data"); }
};

// Two accounts: ann with a plan and traffic until 2100, bob without a plan.
json baseScenario();

class PortalTest : public testing::Test {
 protected:
  explicit PortalTest(const json& scenario = baseScenario()) : panel_(scenario) {}

  void useScenario(const json& scenario) { panel_.setScenario(scenario); }
  Reply get(const std::string& target, const std::string& authorization = kAnn, httplib::Headers headers = {});
  Reply post(const std::string& target, const json& body, const std::string& authorization = kAnn,
             httplib::Headers headers = {});
  // A form body, as a browser form would send it.
  Reply postForm(const std::string& target, const httplib::Params& form, const std::string& authorization = kAnn);
  fixture_panel::FixturePanelProcess& panel() { return panel_; }

 private:
  fixture_panel::FixturePanelProcess panel_;
};

}  // namespace portal_testing
