#include "app_account_support.h"

#include <unistd.h>

#include <filesystem>

#include "base/files.h"

namespace app_testing {

nlohmann::json annScenario(const std::vector<std::string>& apiBases) {
  return {
      {"accounts",
       {{{"email", kEmail},
         {"password", kPassword},
         {"auth_data", "Bearer ann-auth"},
         {"token", "ann-token"},
         {"is_admin", false},
         {"subscribe",
          {{"plan_id", 1}, {"email", kEmail}, {"expired_at", nullptr}, {"transfer_enable", 1000},
           {"u", 10}, {"d", 20}, {"subscribe_url", "{{base_url}}/s/ann"}, {"plan", {{"id", 1}, {"name", "Basic"}}}}},
         {"clash_meta",
          "proxies:\n"
          "  - {name: HK-香港 01, type: ss, server: 127.0.0.1, port: 8388, cipher: aes-256-gcm, password: pw}\n"
          "  - {name: US_01, type: vmess, server: 127.0.0.1, port: 443, uuid: u-1}\n"
          "  - {name: JP, type: trojan, server: 127.0.0.1, port: 443, password: t}\n"
          "proxy-groups:\n  - {name: 节点选择, type: select, proxies: [HK-香港 01, US_01, JP]}\n"
          "rules:\n  - MATCH,节点选择\n"}}}},
      {"routes", {{"GET /oss/api.json", {{"json", {{"api", apiBases}, {"path", "/api/v1"}}}}}}},
  };
}

AppTest::AppTest() {
  previousDirectory_ = std::filesystem::current_path().string();
  EXPECT_EQ(::chdir(work_.path().c_str()), 0);
  app_ = std::make_unique<client::App>(config::AppConfig{.AppName = "Korvath VPN", .Version = "3.0.4"},
                                       home_.file(".korvath-vpn"));
}

AppTest::~AppTest() { (void)::chdir(previousDirectory_.c_str()); }

void AppTest::useMirrors(const std::vector<std::string>& mirrorUrls) {
  ASSERT_TRUE(base::makeDirectories(work_.file("frontend/public")));
  nlohmann::json document = {{"ossConfigUrls", mirrorUrls}};
  ASSERT_TRUE(base::writeFileAtomic(work_.file("frontend/public/api.config.json"), document.dump(), 0644));
}

}  // namespace app_testing
