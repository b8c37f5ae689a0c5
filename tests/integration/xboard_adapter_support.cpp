#include "xboard_adapter_support.h"

namespace xboard_testing {

std::unique_ptr<fixture_panel::FixturePanelProcess> PanelTest::panel_;

nlohmann::json accountScenario() {
  return {
      {"accounts",
       {{
           {"email", kEmail},
           {"password", kPassword},
           {"auth_data", kAuthData},
           {"token", "sub-token-1"},
           {"is_admin", true},
           {"subscribe",
            {{"plan_id", 2},
             {"token", "sub-token-1"},
             {"expired_at", nullptr},
             {"transfer_enable", 107374182400},
             {"u", 1024},
             {"d", 2048},
             {"email", kEmail},
             {"subscribe_url", "https://panel.example/s/sub-token-1"},
             {"uuid", "panel-uuid"},
             {"plan", {{"id", 2}, {"name", "Standard"}}}}},
           {"clash_meta", "proxies:\n  - {name: HK-01, type: ss, server: hk.example, port: 8388, "
                          "cipher: aes-256-gcm, password: pw}\n"},
           {"sing_box", {{"outbounds", {{{"tag", "JP-01"}, {"type", "vmess"}, {"server", "jp.example"},
                                         {"server_port", 443}, {"uuid", "u-1"}}}}}},
       }}},
  };
}

void PanelTest::SetUpTestSuite() {
  if (!panel_) panel_ = std::make_unique<fixture_panel::FixturePanelProcess>(accountScenario());
}

void PanelTest::TearDownTestSuite() { panel_.reset(); }

void PanelTest::SetUp() { panel_->setScenario(accountScenario()); }

void PanelTest::overrideAnswers(const nlohmann::json& overrides) {
  nlohmann::json scenario = accountScenario();
  scenario["overrides"] = overrides;
  panel_->setScenario(scenario);
}

void PanelTest::useScenario(const nlohmann::json& scenario) { panel_->setScenario(scenario); }

std::unique_ptr<xboard::Adapter> PanelTest::newAdapter() const { return xboard::NewAdapter(panel_->baseUrl(), ""); }

std::unique_ptr<xboard::Adapter> PanelTest::signedInAdapter() const {
  auto adapter = newAdapter();
  auto login = adapter->Login(kEmail, kPassword);
  EXPECT_TRUE(login) << login.error().message();
  auto info = adapter->GetSubscribeInfo();
  EXPECT_TRUE(info) << info.error().message();
  return adapter;
}

}  // namespace xboard_testing
