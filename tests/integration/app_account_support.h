#pragma once
// A client application object in a temporary home, whose start-up
// configuration points at fixture panels through a disk api.config.json.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/app.h"
#include "fixtures/panel/fixture_panel_process.h"
#include "support/temp_dir.h"

namespace app_testing {

inline constexpr const char* kEmail = "ann@example.com";
inline constexpr const char* kPassword = "correct horse";

// Ann with a plan and three nodes; the panel also serves the remote API list
// at /oss/api.json naming the base URLs in `apiBases` ({{base_url}} = itself).
nlohmann::json annScenario(const std::vector<std::string>& apiBases = {"{{base_url}}"});

class AppTest : public ::testing::Test {
 protected:
  AppTest();
  ~AppTest() override;

  // Writes frontend/public/api.config.json into the working directory (read
  // in the development run).
  void useMirrors(const std::vector<std::string>& mirrorUrls);
  std::string mirrorOf(const fixture_panel::FixturePanelProcess& panel) const {
    return panel.baseUrl() + "/oss/api.json";
  }

  testing_support::TempDir home_;
  testing_support::TempDir work_;
  testing_support::ScopedEnv noKey_{"DUNMERE_CONFIG_KEY", nullptr};
  testing_support::ScopedEnv noProxy_{"http_proxy", nullptr};
  testing_support::ScopedEnv noProxyUpper_{"HTTP_PROXY", nullptr};
  // A development run reads api.config.json from the working folder.
  testing_support::ScopedEnv developmentRun_{"KORVATH_RUN_MODE", "dev"};
  std::string previousDirectory_;
  std::unique_ptr<client::App> app_;
};

}  // namespace app_testing
