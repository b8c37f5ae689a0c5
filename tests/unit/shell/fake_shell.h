#pragma once
// A window shell and tray that record what the client asked of them.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace shell_testing {

class FakeShell : public platform::WindowShell {
 public:
  void show() override { record("show"); }
  void hide() override { record("hide"); }
  void unminimise() override { record("unminimise"); }
  void setSize(int width, int height) override {
    record("setSize " + std::to_string(width) + "x" + std::to_string(height));
  }
  void quit() override { record("quit"); }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class FakeTray : public platform::TrayIcon {
 public:
  void quit() override { ++quits; }
  void setStatus(const std::string&) override {}
  std::atomic<int> quits{0};
};

}  // namespace shell_testing
