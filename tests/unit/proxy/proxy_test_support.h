#pragma once
// Shared pieces of the system-proxy tests: a GSettings keyfile backend and a
// configuration folder of their own for the whole test process, a fixture
// that starts each test from the schema defaults, and stand-ins for desktop
// tools on PATH.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace proxy_testing {

// $XDG_CONFIG_HOME of this test process (GLib reads it once per process).
std::string configHome();
std::string kioslavercPath();

// A value of the GSettings keyfile as GLib wrote it ("'manual'", "10081"),
// read from the file itself; nullopt when the key is not stored.
std::optional<std::string> storedValue(const std::string& group, const std::string& key);

// Direct GSettings access to arrange and inspect state beside the code under test.
void setSetting(const std::string& schema, const std::string& key, const std::string& text);  // GVariant text
std::string getSetting(const std::string& schema, const std::string& key);  // GVariant text

// A shell script on PATH named `name` that records each argument vector it
// is run with and exits with `exitCode`, or with 4 when one of its arguments
// equals `failOnArgument`.
class FakeTool {
 public:
  FakeTool(const std::string& directory, const std::string& name, int exitCode = 0,
           const std::string& failOnArgument = "");
  std::vector<std::vector<std::string>> calls() const;

 private:
  std::string log_;
};

class SystemProxyTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  testing_support::TempDir bin_;  // the only directory on PATH
  testing_support::ScopedEnv path_{"PATH", bin_.path().c_str()};
  testing_support::ScopedEnv desktop_{"XDG_CURRENT_DESKTOP", nullptr};
  testing_support::ScopedEnv kdeSession_{"KDE_FULL_SESSION", nullptr};
};

}  // namespace proxy_testing
