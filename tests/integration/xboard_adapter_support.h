#pragma once
// Shared set-up of the panel-client tests: one fixture panel process for the
// whole suite, a fresh scenario for each test.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixtures/panel/fixture_panel_process.h"
#include "xboard/adapter.h"

namespace xboard_testing {

inline const std::string kEmail = "ann@example.com";
inline const std::string kPassword = "correct horse";
inline const std::string kAuthData = "Bearer ann-secret-credential";
inline const std::string kMetaPath = "/api/v1/node-info/meta";
inline const std::string kLoginPath = "/api/v1/passport/auth/login";
inline const std::string kSubscribePath = "/api/v1/user/getSubscribe";

// One account with a subscription record and a small Clash Meta configuration.
nlohmann::json accountScenario();

class PanelTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  // Replaces the scenario: the account scenario with these overrides.
  void overrideAnswers(const nlohmann::json& overrides);
  // Replaces the scenario.
  void useScenario(const nlohmann::json& scenario);

  std::unique_ptr<xboard::Adapter> newAdapter() const;
  // An adapter that has signed in (and fetched the subscription record).
  std::unique_ptr<xboard::Adapter> signedInAdapter() const;

  static fixture_panel::FixturePanelProcess& panel() { return *panel_; }

 private:
  static std::unique_ptr<fixture_panel::FixturePanelProcess> panel_;
};

}  // namespace xboard_testing
