#pragma once
// GSettings on a keyfile in a temporary configuration folder, for the whole
// test process (GLib reads the backend and the folder once per process), so
// that the real system-proxy code runs without a desktop session.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace keyfile_settings {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<testing_support::TempDir>();
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", folder_->path().c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("KDE_FULL_SESSION");
  }
  void TearDown() override { folder_.reset(); }
  std::string keyfile() const { return folder_->path() + "/glib-2.0/settings/keyfile"; }

 private:
  std::unique_ptr<testing_support::TempDir> folder_;
};

// Registers the environment once per test program.
inline Environment* install() {
  static Environment* const environment =
      static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));
  return environment;
}

}  // namespace keyfile_settings
