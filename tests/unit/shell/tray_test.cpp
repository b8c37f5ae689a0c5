// The tray's language, texts and menu.

#include <gtest/gtest.h>

#include "client/tray.h"
#include "client/tray_text.h"
#include "support/temp_dir.h"
#include "unit/shell/fake_shell.h"

namespace {

using testing_support::ScopedEnv;

struct LocaleCase {
  const char* lang;
  const char* lcAll;
  const char* lcMessages;
  const char* language;
};

// Names the case in test lists (the default prints its bytes).
void PrintTo(const LocaleCase& c, std::ostream* os) {
  *os << "LANG=" << (c.lang ? c.lang : "(unset)") << " LC_ALL=" << (c.lcAll ? c.lcAll : "(unset)")
      << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "(unset)");
}

class TrayLanguageTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(TrayLanguageTest, FollowsTheFirstLocaleVariableSet) {
  const auto& c = GetParam();
  ScopedEnv lang("LANG", c.lang), lcAll("LC_ALL", c.lcAll), lcMessages("LC_MESSAGES", c.lcMessages);
  EXPECT_EQ(client::getTrayLanguage(), c.language);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrayLanguageTest,
                         ::testing::Values(LocaleCase{nullptr, nullptr, nullptr, "zh-CN"},
                                           LocaleCase{"en_US.UTF-8", nullptr, nullptr, "en-US"},
                                           LocaleCase{"EN_gb", nullptr, nullptr, "en-US"},
                                           LocaleCase{"zh_TW.UTF-8", "en_GB", nullptr, "zh-CN"},
                                           LocaleCase{"fr_FR.UTF-8", "en_GB", nullptr, "zh-CN"},
                                           LocaleCase{"", "en_GB", nullptr, "en-US"},
                                           LocaleCase{"", "", "en_US", "en-US"},
                                           LocaleCase{"C", nullptr, nullptr, "zh-CN"}));

TEST(TrayText, ComesFromTheLanguagesTableOrIsTheKey) {
  struct Case {
    const char* lang;
    const char* key;
    const char* text;
  };
  for (const auto& c : {Case{nullptr, "showWindow", "显示窗口"}, Case{nullptr, "quitTooltip", "退出应用程序"},
                        Case{nullptr, "title", "Veskaro VPN"}, Case{"en_US.UTF-8", "showWindow", "Show Window"},
                        Case{"en_US.UTF-8", "showWindowTooltip", "Show main window"},
                        Case{"en_US.UTF-8", "quit", "Quit"}, Case{"en_US.UTF-8", "title", "Veskaro VPN"},
                        Case{"en_US.UTF-8", "noSuchKey", "noSuchKey"}}) {
    ScopedEnv lang("LANG", c.lang), lcAll("LC_ALL", nullptr), lcMessages("LC_MESSAGES", nullptr);
    EXPECT_EQ(client::getTrayText(c.key), c.text) << (c.lang ? c.lang : "no LANG") << " " << c.key;
  }
}

TEST(TrayText, TheStatusTellsTheConnection) {
  struct Case {
    const char* lang;
    nlohmann::json status;
    const char* text;
  };
  const Case cases[] = {
      {"en_US.UTF-8", {{"connected", false}, {"current_node", ""}, {"mode", "RULE"}}, "Not connected"},
      {"en_US.UTF-8", {{"connected", true}, {"current_node", "JP 东京 01"}, {"mode", "GLOBAL"}},
       "Connected: JP 东京 01 · Global"},
      {"en_US.UTF-8", {{"connected", true}, {"current_node", "HK-01"}, {"mode", "rule"}}, "Connected: HK-01 · Rule"},
      {"en_US.UTF-8", {{"connected", true}, {"current_node", "HK-01"}, {"mode", "DIRECT"}}, "Connected: HK-01"},
      {"en_US.UTF-8", nullptr, "Not connected"},
      {nullptr, {{"connected", true}, {"current_node", "HK-01"}, {"mode", "GLOBAL"}}, "已连接: HK-01 · 全局"},
      {nullptr, {{"connected", false}}, "未连接"},
  };
  for (const auto& c : cases) {
    ScopedEnv lang("LANG", c.lang), lcAll("LC_ALL", nullptr), lcMessages("LC_MESSAGES", nullptr);
    EXPECT_EQ(client::getTrayStatusText(c.status), c.text) << c.status;
  }
}

TEST(TrayMenu, ShowsTheWindowAndQuitsThroughApp) {
  ScopedEnv lang("LANG", "en_US.UTF-8");
  testing_support::TempDir home;
  client::App app(config::AppConfig{.AppName = "Korvath VPN"}, home.file(".korvath-vpn"));
  auto options = client::trayOptions(app, client::trayIconPng());
  ASSERT_EQ(options.menu.size(), 3u);
  ASSERT_TRUE(options.menu[0] && options.menu[2]);
  EXPECT_FALSE(options.menu[1]) << "a separator between the entries";
  EXPECT_EQ(options.tooltip, "Veskaro VPN");
  EXPECT_EQ(options.status, "Not connected") << "the connection, shown in the icon's title";
  EXPECT_EQ(options.menu[0]->title, "Show Window");
  EXPECT_EQ(options.menu[2]->tooltip, "Quit application");
  EXPECT_TRUE(options.iconPng.starts_with("\x89PNG")) << "the compiled-in icon is a PNG";

  options.menu[0]->clicked();  // before the window exists: nothing to show
  shell_testing::FakeShell shell;
  app.startup(&shell);
  options.menu[0]->clicked();
  options.menu[2]->clicked();
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"show", "unminimise", "quit"}));
  EXPECT_TRUE(app.quitRequested());
}

}  // namespace
