// The window's hooks and the quit path of App against a recording shell:
// closing hides, quitting cleans up once however many callers race.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "client/app.h"
#include "support/temp_dir.h"
#include "unit/shell/fake_shell.h"

namespace {

using shell_testing::FakeShell;
using shell_testing::FakeTray;
using Calls = std::vector<std::string>;

class WindowLifecycleTest : public ::testing::Test {
 protected:
  testing_support::TempDir home_;
  client::App app_{config::AppConfig{.AppName = "Korvath VPN", .Version = "3.0.4"}, home_.file(".korvath-vpn")};
  FakeShell shell_;
};

TEST_F(WindowLifecycleTest, BeforeStartupTheWindowCallsDoNothing) {
  app_.ShowWindow();
  app_.platformDomReady();
  EXPECT_EQ(app_.windowShell(), nullptr);
  EXPECT_TRUE(shell_.calls().empty());
}

TEST_F(WindowLifecycleTest, HooksShowRestoreAndHideTheWindow) {
  app_.startup(&shell_);
  app_.platformDomReady();
  app_.ShowWindow();
  EXPECT_TRUE(app_.platformBeforeClose()) << "closing is cancelled";
  EXPECT_EQ(shell_.calls(), (Calls{"show", "unminimise", "unminimise", "hide"}));
  EXPECT_FALSE(app_.quitRequested());
}

TEST_F(WindowLifecycleTest, TheTrayReadySlotHoldsOneSignal) {
  app_.trayReady().post(true);
  app_.trayReady().post(false);  // the slot is full: ignored
  EXPECT_TRUE(app_.trayReady().take());
  app_.trayReady().post(false);
  EXPECT_FALSE(app_.trayReady().take());
}

TEST_F(WindowLifecycleTest, QuitCleansUpThenLetsTheWindowClose) {
  auto tray = std::make_shared<FakeTray>();
  app_.startup(&shell_);
  app_.setTray(tray);
  app_.Quit();
  EXPECT_TRUE(app_.quitRequested());
  EXPECT_EQ(tray->quits, 1);
  EXPECT_EQ(shell_.calls(), (Calls{"quit"}));
  // The shell consults the close hook on its way out: no hiding, no second clean-up.
  EXPECT_FALSE(app_.platformBeforeClose());
  EXPECT_EQ(tray->quits, 1);
  EXPECT_EQ(shell_.calls(), (Calls{"quit"}));
}

// The page serves before the shell is handed over, so a Quit may come
// first; the shell that comes later is ended at once, and forgetting the
// shell ends nothing.
TEST_F(WindowLifecycleTest, AQuitBeforeTheShellEndsTheShellThatComes) {
  app_.Quit();
  EXPECT_TRUE(shell_.calls().empty());
  app_.startup(&shell_);
  EXPECT_EQ(shell_.calls(), (Calls{"quit"}));
  app_.startup(nullptr);
  EXPECT_EQ(app_.windowShell(), nullptr);
  EXPECT_EQ(shell_.calls(), (Calls{"quit"}));
}

TEST_F(WindowLifecycleTest, PageAndTrayQuittingAtOnceCleanUpOnce) {
  auto tray = std::make_shared<FakeTray>();
  app_.startup(&shell_);
  app_.setTray(tray);
  std::vector<std::thread> quitters;
  for (int i = 0; i < 16; ++i) quitters.emplace_back([this] { app_.Quit(); });
  for (auto& quitter : quitters) quitter.join();
  EXPECT_EQ(tray->quits, 1);
  EXPECT_EQ(shell_.calls(), Calls(16, "quit"));
}

TEST_F(WindowLifecycleTest, ATrayBuiltAfterQuittingIsRemovedAtOnce) {
  app_.prepareForQuit();
  auto late = std::make_shared<FakeTray>();
  app_.setTray(late);
  EXPECT_EQ(late->quits, 1);
}

}  // namespace
