#include "proxy_test_support.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/files.h"

namespace proxy_testing {
namespace {

constexpr const char* kEndOfCall = "--end-of-call--";

class ProcessSettingsFolders : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<testing_support::TempDir>();
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    ::setenv("HOME", (root_->path() + "/home").c_str(), 1);
    std::filesystem::create_directories(configHome());
  }
  void TearDown() override { root_.reset(); }
  std::string configHome() const { return root_->path() + "/config"; }

 private:
  std::unique_ptr<testing_support::TempDir> root_;
};

ProcessSettingsFolders* const kFolders =
    static_cast<ProcessSettingsFolders*>(::testing::AddGlobalTestEnvironment(new ProcessSettingsFolders));

struct SettingsDeleter {
  void operator()(GSettings* settings) const { g_object_unref(settings); }
};

std::unique_ptr<GSettings, SettingsDeleter> settingsFor(const std::string& schema) {
  return std::unique_ptr<GSettings, SettingsDeleter>(g_settings_new(schema.c_str()));
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string configHome() { return kFolders->configHome(); }

std::string kioslavercPath() { return configHome() + "/kioslaverc"; }

std::optional<std::string> storedValue(const std::string& group, const std::string& key) {
  GKeyFile* file = g_key_file_new();
  std::string path = configHome() + "/glib-2.0/settings/keyfile";
  std::optional<std::string> value;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* text = g_key_file_get_value(file, group.c_str(), key.c_str(), nullptr)) {
      value = text;
      g_free(text);
    }
  }
  g_key_file_free(file);
  return value;
}

void setSetting(const std::string& schema, const std::string& key, const std::string& text) {
  auto settings = settingsFor(schema);
  GSettingsSchema* described = nullptr;
  g_object_get(settings.get(), "settings-schema", &described, nullptr);
  GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(described, key.c_str());
  GVariant* value =
      g_variant_parse(g_settings_schema_key_get_value_type(schemaKey), text.c_str(), nullptr, nullptr, nullptr);
  ASSERT_NE(value, nullptr) << text;
  EXPECT_TRUE(g_settings_set_value(settings.get(), key.c_str(), value));
  g_settings_schema_key_unref(schemaKey);
  g_settings_schema_unref(described);
  g_settings_sync();
}

std::string getSetting(const std::string& schema, const std::string& key) {
  GVariant* value = g_settings_get_value(settingsFor(schema).get(), key.c_str());
  gchar* text = g_variant_print(value, FALSE);
  std::string printed = text;
  g_free(text);
  g_variant_unref(value);
  return printed;
}

FakeTool::FakeTool(const std::string& directory, const std::string& name, int exitCode,
                   const std::string& failOnArgument)
    : log_(directory + "/" + name + ".calls") {
  std::string script = "#!/bin/sh\n"
                       "status=" + std::to_string(exitCode) + "\n"
                       "printf '%s\\n' \"$0\" >> " + shellQuoted(log_) + "\n"
                       "for argument in \"$@\"; do\n"
                       "  printf '%s\\n' \"$argument\" >> " + shellQuoted(log_) + "\n";
  if (!failOnArgument.empty()) script += "  [ \"$argument\" = " + shellQuoted(failOnArgument) + " ] && status=4\n";
  script += "done\n"
            "printf '%s\\n' " + shellQuoted(kEndOfCall) + " >> " + shellQuoted(log_) + "\n"
            "exit $status\n";
  std::string path = directory + "/" + name;
  EXPECT_TRUE(base::writeFileAtomic(path, script, 0755));
}

std::vector<std::vector<std::string>> FakeTool::calls() const {
  std::vector<std::vector<std::string>> calls;
  std::ifstream log(log_);
  std::vector<std::string> current;
  for (std::string line; std::getline(log, line);) {
    if (line == kEndOfCall) {
      calls.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  return calls;
}

void SystemProxyTest::SetUp() {
  for (const char* schema : {"org.gnome.system.proxy", "org.gnome.system.proxy.socks",
                             "org.gnome.system.proxy.http", "org.gnome.system.proxy.https",
                             "org.gnome.system.proxy.ftp"}) {
    auto settings = settingsFor(schema);
    GSettingsSchema* described = nullptr;
    g_object_get(settings.get(), "settings-schema", &described, nullptr);
    gchar** keys = g_settings_schema_list_keys(described);
    g_settings_delay(settings.get());  // one keyfile write per schema, not per key
    for (gchar** key = keys; *key; ++key) g_settings_reset(settings.get(), *key);
    g_settings_apply(settings.get());
    g_strfreev(keys);
    g_settings_schema_unref(described);
  }
  g_settings_sync();
  std::filesystem::remove_all(kioslavercPath());
}

void SystemProxyTest::TearDown() { std::filesystem::remove_all(kioslavercPath()); }

}  // namespace proxy_testing
