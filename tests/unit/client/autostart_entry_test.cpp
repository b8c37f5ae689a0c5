// The autostart entry as the desktop reads it: GLib's own desktop-entry
// reader loads each entry written here and launches it, and the program
// named by the entry (a script at an awkward path) must receive exactly the
// autostart option.

#include "client/autostart_entry.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "base/files.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// An executable script at `path` that writes its $0 and arguments, one a
// line, to `record`.
void writeRecordingProgram(const std::string& path, const std::string& record) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string quotedRecord = "'";
  for (char c : record) quotedRecord += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quotedRecord += "'";
  ASSERT_TRUE(base::writeFileAtomic(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " + quotedRecord + ".part && mv " +
                                              quotedRecord + ".part " + quotedRecord + "\n",
                                    0755));
}

TEST(AutostartEntry, ExecWordsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    const char* word;
    const char* written;
  };
  const Case cases[] = {
      {"/usr/bin/korvath-client", "/usr/bin/korvath-client"},
      {"korvath-client", "korvath-client"},
      {"/opt/My Apps/korvath-client", R"("/opt/My Apps/korvath-client")"},
      {"/opt/a\"b/k", R"("/opt/a\\"b/k")"},
      {"/opt/a$b`c/k", R"("/opt/a\\$b\\`c/k")"},
      {R"(/opt/a\b/k)", R"("/opt/a\\\\b/k")"},
      {"/opt/it's/k", R"("/opt/it's/k")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    auto written = client::execArgument(c.word);
    ASSERT_TRUE(written) << c.word;
    EXPECT_EQ(*written, c.written) << c.word;
  }
  struct Refusal {
    const char* word;
    const char* reason;
  };
  const Refusal refusals[] = {
      {"/opt/a\nb/k", "control character"},
      {"/opt/a\tb/k", "control character"},
      {"/opt/a\x7f/k", "control character"},
      {"/opt/100%/k", "holds a %"},
  };
  for (const auto& r : refusals) {
    auto refused = client::execArgument(r.word);
    ASSERT_FALSE(refused) << r.word;
    EXPECT_NE(refused.error().message().find(r.reason), std::string::npos) << refused.error().message();
  }
}

// GLib reads the entry, and its launcher runs the program with the option.
TEST(AutostartEntry, TheDesktopLaunchesTheProgramWithTheOptionFromAnyPath) {
  const char* folders[] = {"plain", "with space", "quote\" and 'apostrophe'", "dollar$HOME `tick`",
                           R"(back\slash)", "(sure); & <more>|#~*? =x"};
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    TempDir root;
    const std::string program = root.path() + "/" + folder + "/korvath client";
    const std::string record = root.file("argv.txt");
    writeRecordingProgram(program, record);
    auto text = client::autostartEntryText("Korvath VPN", program);
    ASSERT_TRUE(text) << text.error().message();
    const std::string entryPath = root.file("com.korvath.vpn.desktop");
    ASSERT_TRUE(client::writeAutostartEntry(entryPath, *text));

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entryPath.c_str());
    ASSERT_NE(info, nullptr) << "GLib refuses the entry:\n" << *text;
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Korvath VPN");
    GError* error = nullptr;
    const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    g_object_unref(info);
    ASSERT_TRUE(launched) << (error ? error->message : "") << "\n" << *text;
    ASSERT_TRUE(testing_support::eventually([&] { return base::pathExists(record); }, std::chrono::seconds(10)))
        << *text;
    EXPECT_EQ(base::readFile(record).value_or(""), program + "\n--autostart\n") << *text;
  }
}

TEST(AutostartEntry, TheEntryNamesTheClientAndStartsItAtLogin) {
  auto text = client::autostartEntryText(" Korvath\\VPN\n", "/usr/bin/korvath-client", "com.korvath.vpn");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=\\sKorvath\\\\VPN \n"
            "Comment=Starts  Korvath\\\\VPN  in the tray at login\n"
            "Exec=/usr/bin/korvath-client --autostart\n"
            "Icon=com.korvath.vpn\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(client::autostartEntryText("K", "k").value().find("Icon="), std::string::npos) << "no icon, no line";
  EXPECT_FALSE(client::autostartEntryText("Korvath VPN", "/opt/a\nb"));
}

TEST(AutostartEntry, TheFolderFollowsTheBaseDirectoryRules) {
  struct Case {
    const char* xdgConfigHome;
    const char* home;
    const char* folder;
  };
  const Case cases[] = {
      {"/x/config", "/home/ann", "/x/config/autostart"},
      {nullptr, "/home/ann", "/home/ann/.config/autostart"},
      {"", "/home/ann", "/home/ann/.config/autostart"},
      {"relative/config", "/home/ann", "/home/ann/.config/autostart"},
      {"/x/config", "", "/x/config/autostart"},
      {nullptr, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client::autostartDirectory(c.xdgConfigHome, c.home), c.folder)
        << (c.xdgConfigHome ? c.xdgConfigHome : "(unset)") << " " << c.home;
  }
  TempDir config;
  testing_support::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
  EXPECT_EQ(client::autostartEntryPath("com.korvath.vpn"), config.path() + "/autostart/com.korvath.vpn.desktop");
}

// The name alone when the session's PATH search finds this very program.
TEST(AutostartEntry, TheInstalledProgramIsNamedAndAnyOtherByItsPath) {
  TempDir root;
  const std::string installed = root.file("usr/bin/korvath-client");
  const std::string other = root.file("opt/bin/korvath-client");
  for (const auto& program : {installed, other}) {
    std::filesystem::create_directories(std::filesystem::path(program).parent_path());
    ASSERT_TRUE(base::writeFileAtomic(program, "#!/bin/sh\n", 0755));
  }
  std::filesystem::create_directories(root.file("links"));
  std::filesystem::create_symlink(installed, root.file("links/korvath-client"));
  const std::string usrBin = root.file("usr/bin");
  const std::string optBin = root.file("opt/bin");
  const std::string links = root.file("links");
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {usrBin, "korvath-client"},
      {"/nonexistent:" + usrBin, "korvath-client"},
      {links, "korvath-client"},  // a link to the program is the program
      {optBin + ":" + usrBin, installed},  // PATH would run the other one
      {"/nonexistent", installed},
      {"", installed},
      {"usr/bin", installed},  // relative entries depend on the session's folder
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client::programForEntry(installed, "korvath-client", c.path.c_str()), c.expected) << c.path;
  }
  EXPECT_EQ(client::programForEntry(installed, "korvath-client", nullptr), installed);
}

TEST(AutostartEntry, OnAndOffAreWhatIsOnDisk) {
  TempDir config;
  const std::string folder = config.file("autostart");
  const std::string path = folder + "/com.korvath.vpn.desktop";
  EXPECT_FALSE(client::autostartEntryIsOn(path));
  ASSERT_TRUE(client::removeAutostartEntry(path)) << "a missing entry is already off";

  const std::string text = client::autostartEntryText("Korvath VPN", "/usr/bin/korvath-client").value();
  ASSERT_TRUE(client::writeAutostartEntry(path, text)) << "creates the folder";
  EXPECT_TRUE(client::autostartEntryIsOn(path));
  EXPECT_EQ(base::readFile(path).value_or(""), text);
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"com.korvath.vpn.desktop"}) << "no temporary file is left";
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);

  // What desktops write to switch an entry off without removing it.
  struct Edit {
    std::string text;
    bool on;
  };
  const Edit edits[] = {
      {text + "Hidden=true\n", false},
      {text + "Hidden=false\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nExec=korvath-client --autostart\n", false},
      {text + "[Desktop Action x]\nHidden=true\n", true},
  };
  for (const auto& edit : edits) {
    ASSERT_TRUE(base::writeFileAtomic(path, edit.text, 0644));
    EXPECT_EQ(client::autostartEntryIsOn(path), edit.on) << edit.text;
  }

  ASSERT_TRUE(client::removeAutostartEntry(path));
  EXPECT_FALSE(base::pathExists(path));
  EXPECT_FALSE(client::autostartEntryIsOn(path));
}

TEST(AutostartEntry, AFolderThatCannotBeMadeIsAnErrorAndLeavesNothing) {
  TempDir config;
  // A file where the folder should be: refused even for root.
  ASSERT_TRUE(base::writeFileAtomic(config.file("autostart"), "not a folder", 0644));
  auto written = client::writeAutostartEntry(config.file("autostart/com.korvath.vpn.desktop"), "[Desktop Entry]\n");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message().find("autostart"), std::string::npos) << written.error().message();
  EXPECT_EQ(namesIn(config.path()), std::set<std::string>{"autostart"});
  EXPECT_EQ(base::readFile(config.file("autostart")).value_or(""), "not a folder");
}

}  // namespace
