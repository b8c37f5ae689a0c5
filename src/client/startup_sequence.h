#pragma once
// What the client does once, right after App exists: the core manager and
// the rule-set downloader, the start-up configuration, the background
// rule-set download, and the repair of a system proxy left behind by a
// client that was killed while connected.

#include <functional>
#include <future>
#include <string>

#include "client/app.h"
#include "client/core_location.h"
#include "client/startup_config.h"

namespace client {

// Places where other parts of the client join the sequence; each may be empty.
struct StartupHooks {
  std::function<void()> platformStartup;  // first; nothing to do on this platform yet
  std::function<void()> postTrayReady;    // the tray's ready signal, posted without waiting
  std::function<void()> startTrayTask;    // the tray's background task
  std::function<void()> startTunRestore;  // the background restore of the saved TUN state
};

// The sequence's sources of facts, replaceable in tests.
struct StartupSteps {
  std::function<std::string()> locateCore = getMihomoPath;
  std::function<AppConfig(const std::string& configDir)> loadStartupConfig = loadAppConfig;
};

struct StartupTasks {
  // The background rule-set download; not valid when none was started.
  std::shared_future<void> ruleSetDownload;
};

// Runs the sequence and returns without waiting for the background tasks.
StartupTasks runStartupSequence(App& app, const StartupHooks& hooks = {}, const StartupSteps& steps = {});

// When the system proxy still points at the core's ports and no core of
// this user runs, the client was ended while connected: clears the proxy.
// True when it did.
bool clearProxyLeftByKilledClient();

}  // namespace client
