// App::Connect from call to return on a generated subscription, against the
// stand-in core, with the bare generation (AdjustConfig + SaveConfig) timed
// in the same run for comparison.
//
// usage: app_connect_bench INPUT.yaml NODE ITERATIONS --core PATH [--warmup N] [--json FILE]
//
// The subscription is parsed once, as at sign-in, and its rule providers are
// taken as the first connect leaves them: rewritten to files in the rules
// directory, which are placed there beforehand (the generated providers
// point at public CDNs, and every later connect skips files already there).
// Each round is Disconnect (not timed), then Connect in rule mode. The core
// start has no fixed waits: it returns once the core's controller answers.
// The system proxy is the real GSettings code on a keyfile in a temporary
// folder.

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "base/yaml.h"
#include "client/app.h"
#include "mihomo/manager.h"
#include "platform/memory.h"
#include "rules/downloader.h"
#include "rules/file_names.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "app_connect_bench: %s\n", message.c_str());
  std::exit(1);
}

std::string temporaryDirectory(const char* name) {
  std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/" + name + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) die("cannot create a temporary directory");
  return pattern;
}

// What the first connect leaves: each provider a file in the rules directory.
void placeRuleProviders(base::Value& config, const std::string& rulesDir) {
  base::Value* providers = config.find("rule-providers");
  if (!providers || !providers->isMap()) return;
  if (!base::makeDirectories(rulesDir)) die("cannot create " + rulesDir);
  for (auto& [name, provider] : providers->makeMap()) {
    std::string file = rules::joinPath(rulesDir,
                                       rules::deriveProviderFileName(name, provider, provider.get("url").asString()));
    if (!base::writeFileAtomic(file, "payload:\n  - example.com\n", 0644)) die("cannot write " + file);
    provider.set("type", "file");
    provider.set("path", file);
    provider.erase("url");
    provider.erase("interval");
  }
}

struct Options {
  std::string input, node, core, json;
  int iterations = 0;
  int warmup = 1;
};

Options parseOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--core" && i + 1 < argc) {
      options.core = argv[++i];
    } else if (arg == "--warmup" && i + 1 < argc) {
      options.warmup = std::atoi(argv[++i]);
    } else if (arg == "--json" && i + 1 < argc) {
      options.json = argv[++i];
    } else if (arg.starts_with("--")) {
      die("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 3 || options.core.empty()) {
    die("usage: app_connect_bench INPUT.yaml NODE ITERATIONS --core PATH [--warmup N] [--json FILE]");
  }
  options.input = positional[0];
  options.node = positional[1];
  options.iterations = std::atoi(positional[2].c_str());
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  platform::keepFreedMemoryForReuse();
  Options options = parseOptions(argc, argv);
  const std::string scratch = temporaryDirectory("app-connect-bench");
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  ::setenv("XDG_CONFIG_HOME", (scratch + "/xdg").c_str(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");
  base::setLogSink([](std::string_view) {});

  auto text = base::readFile(options.input);
  if (!text) die("read: " + text.error().message());
  auto parsed = base::parseYamlMap(*text);
  if (!parsed) die("parse: " + parsed.error().message());
  base::Value subscription = std::move(*parsed);

  client::App app(config::AppConfig{.AppName = "Korvath VPN", .Version = "3.0.4"}, scratch + "/app");
  const std::string rulesDir = app.configDir() + "/rules";
  placeRuleProviders(subscription, rulesDir);
  app.setCoreManager(mihomo::NewManager(options.core, app.configDir()));
  app.setRulesDownloader(std::make_shared<rules::Downloader>(rules::NewDownloader(app.configDir())));

  mihomo::Manager bare("", scratch + "/bare");
  const base::Value node(base::Map{{"tag", options.node}, {"name", options.node}});
  std::vector<double> connects, generations;
  for (int i = 0; i < options.warmup + options.iterations; ++i) {
    app.Disconnect();
    auto start = Clock::now();
    auto result = app.Connect({.NodeTag = options.node, .Mode = "rule", .ClashConfig = subscription});
    double connect = millisecondsSince(start);
    if (!result.Success) die("Connect: " + result.Message);

    start = Clock::now();
    auto generated = bare.AdjustConfig(subscription, "rule", &node);
    if (!generated || !bare.SaveConfig(*generated)) die("generation failed");
    double generation = millisecondsSince(start);
    if (i >= options.warmup) {
      connects.push_back(connect);
      generations.push_back(generation);
    }
  }
  app.Disconnect();

  const double connect = median(connects);
  const double generation = median(generations);
  std::printf("%s: connect %.1f ms, generation %.1f ms, ratio %.2f (%d iterations)\n",
              std::filesystem::path(options.input).filename().c_str(), connect, generation, connect / generation,
              options.iterations);
  if (!options.json.empty()) {
    std::string json = fmt::format(R"({{"connect_ms": {:.2f}, "generation_ms": {:.2f}, "ratio": {:.3f}}})", connect,
                                   generation, connect / generation);
    if (!base::writeFileAtomic(options.json, json + "\n", 0644)) die("cannot write " + options.json);
  }
  std::filesystem::remove_all(scratch);
  return 0;
}
