// Connect-time generation, timed the way the peer scripts of the shared
// benchmark time theirs: read and parse the subscription, generate the run
// configuration in rule mode for one node with the "default" rule file
// (AdjustConfig), then seal and write the store (SaveConfig).
//
// usage: connect_bench INPUT.yaml NODE ITERATIONS [--warmup N] [--home DIR] [--json FILE] [--breakdown]
//        [--fresh-manager] [--default-allocator]
//
// --breakdown also times each step of one generation on its own.
// --fresh-manager makes a new core manager for every connect, as after a
// start of the client, so the TUN settings are read from the stored file
// instead of being known from the previous save.
// --default-allocator leaves the allocator as it starts, instead of keeping
// freed memory for reuse as the client does from its start.
//
// The store and the rule file live in --home (by default a temporary
// directory, removed at the end). DUNMERE_CONFIG_KEY is set to the peers' passphrase so that the
// peers' verify_output.py opens our store like theirs.

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "base/yaml.h"
#include "mihomo/encrypt.h"
#include "mihomo/manager.h"
#include "platform/memory.h"

namespace {

constexpr const char* kPassphrase = "bench-peers-passphrase";
constexpr const char* kRuleFile = R"(prepend:
  - DOMAIN-SUFFIX,bench-prepend-a.example,DIRECT
  - DOMAIN,bench-prepend-b.example,节点选择
  - 1,DOMAIN-SUFFIX,bench-insert-front.example,REJECT
append:
  - 1,DOMAIN-SUFFIX,bench-insert-before-last.example,DIRECT
  - DOMAIN,bench-append.example,DIRECT
delete:
  - DOMAIN-KEYWORD,adservice,REJECT
)";

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

long peakRssKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "connect_bench: %s\n", message.c_str());
  std::exit(1);
}

template <class T>
T orDie(base::Result<T> result, const char* what) {
  if (!result) die(fmt::format("{}: {}", what, result.error().message()));
  return std::move(*result);
}

void orDie(base::Result<void> result, const char* what) {
  if (!result) die(fmt::format("{}: {}", what, result.error().message()));
}

struct Options {
  std::string input;
  std::string node;
  int iterations = 0;
  int warmup = 1;
  std::string home;
  std::string json;
  bool breakdown = false;
  bool freshManager = false;
  bool defaultAllocator = false;
};

Options parseOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--warmup" && i + 1 < argc) {
      options.warmup = std::atoi(argv[++i]);
    } else if (arg == "--home" && i + 1 < argc) {
      options.home = argv[++i];
    } else if (arg == "--json" && i + 1 < argc) {
      options.json = argv[++i];
    } else if (arg == "--breakdown") {
      options.breakdown = true;
    } else if (arg == "--fresh-manager") {
      options.freshManager = true;
    } else if (arg == "--default-allocator") {
      options.defaultAllocator = true;
    } else if (arg.starts_with("--")) {
      die("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 3)
    die("usage: connect_bench INPUT.yaml NODE ITERATIONS [--warmup N] [--home DIR] [--json FILE] [--breakdown]");
  options.input = positional[0];
  options.node = positional[1];
  options.iterations = std::atoi(positional[2].c_str());
  return options;
}

std::string temporaryHome() {
  std::string pattern =
      (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) + "/connect-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) die("cannot create a temporary directory");
  return pattern;
}

struct Phases {
  std::vector<double> read, parse, adjust, save, total, generation;
};

// One whole connect; returns nothing, records the phase times.
void connectOnce(mihomo::Manager& manager, const Options& options, const base::Value& node, Phases* phases) {
  auto start = Clock::now();
  std::string text = orDie(base::readFile(options.input), "read");
  double read = millisecondsSince(start);

  auto parseStart = Clock::now();
  base::Value subscription = orDie(base::parseYamlMap(text), "parse");
  double parse = millisecondsSince(parseStart);

  auto adjustStart = Clock::now();
  base::Value generated = orDie(manager.AdjustConfig(subscription, "rule", &node), "AdjustConfig");
  double adjust = millisecondsSince(adjustStart);

  auto saveStart = Clock::now();
  orDie(manager.SaveConfig(generated), "SaveConfig");
  double save = millisecondsSince(saveStart);
  double total = millisecondsSince(start);

  if (phases == nullptr) return;
  phases->read.push_back(read);
  phases->parse.push_back(parse);
  phases->adjust.push_back(adjust);
  phases->save.push_back(save);
  phases->total.push_back(total);
  phases->generation.push_back(adjust + save);
}

// Where the time of one generation goes, step by step (outside the timed loop).
std::string breakdown(mihomo::Manager& manager, const Options& options, const base::Value& node) {
  base::Value subscription = orDie(base::parseYamlMap(orDie(base::readFile(options.input), "read")), "parse");
  base::Value generated = orDie(manager.AdjustConfig(subscription, "rule", &node), "AdjustConfig");
  std::string yaml = base::toYaml(generated);
  std::string sealed = orDie(mihomo::EncryptConfig(yaml), "seal");
  std::string stored = orDie(base::readFile(manager.dataConfigPath()), "read store");
  std::string opened = orDie(mihomo::DecryptConfig(stored), "open store");
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"tree copy", [&] { base::Value copy = subscription; }},
      {"store read+open+parse (TUN)", [&] { orDie(manager.GetTUNConfig(), "tun"); }},
      {"  store open", [&] { orDie(mihomo::DecryptConfig(stored), "open"); }},
      {"  store parse", [&] { orDie(base::parseYamlMap(opened), "parse store"); }},
      {"rule file apply",
       [&] {
         base::Value copy = generated;
         orDie(manager.GetRulesManager().ApplyRules(*copy.ifMap(), "default"), "rules");
       }},
      {"yaml write", [&] { base::toYaml(generated); }},
      {"seal", [&] { orDie(mihomo::EncryptConfig(yaml), "seal"); }},
      {"file write (atomic, fsync)",
       [&] { orDie(base::writeFileAtomic(manager.dataConfigPath(), sealed, 0600), "write"); }},
  };
  std::string out = "  breakdown(median ms):";
  for (const Step& step : steps) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
      auto start = Clock::now();
      step.run();
      times.push_back(millisecondsSince(start));
    }
    out += fmt::format(" [{}]={:.2f}", step.name, median(times));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parseOptions(argc, argv);
  if (!options.defaultAllocator) platform::keepFreedMemoryForReuse();
  ::setenv("DUNMERE_CONFIG_KEY", kPassphrase, 1);
  base::setLogSink([](std::string_view) {});  // the generation's log lines are not what is measured
  long rssStart = peakRssKilobytes();

  std::string home = options.home.empty() ? temporaryHome() : options.home;
  orDie(base::makeDirectories(home + "/rules"), "rules directory");
  orDie(base::writeFileAtomic(home + "/rules/default.yaml", kRuleFile, 0644), "rule file");
  auto manager = mihomo::NewManager("/opt/korvath/mihomo", home);
  base::Value node(base::Map{{"name", options.node}, {"tag", options.node}});

  Phases phases;
  double first = 0;
  for (int i = 0; i < options.warmup + options.iterations; ++i) {
    auto start = Clock::now();
    if (options.freshManager) manager = mihomo::NewManager("/opt/korvath/mihomo", home);
    connectOnce(*manager, options, node, i < options.warmup ? nullptr : &phases);
    if (i == 0) first = millisecondsSince(start);
  }
  long peak = peakRssKilobytes();

  std::string line = fmt::format(
      "korvath-cpp{} file={} iters={} median_ms={:.2f} generation_median_ms={:.2f} min_ms={:.2f} first_ms={:.2f} "
      "peak_rss_mb={:.1f}",
      std::string(options.freshManager ? "-fresh-manager" : "") +
          (options.defaultAllocator ? "-default-allocator" : ""),
      options.input.substr(options.input.find_last_of('/') + 1), options.iterations, median(phases.total),
      median(phases.generation), *std::min_element(phases.total.begin(), phases.total.end()), first, peak / 1024.0);
  std::printf("%s\n  phases(median ms): read=%.2f parse=%.2f adjust=%.2f save=%.2f\n", line.c_str(),
              median(phases.read), median(phases.parse), median(phases.adjust), median(phases.save));
  if (options.breakdown) std::printf("%s\n", breakdown(*manager, options, node).c_str());
  if (!options.json.empty()) {
    std::ofstream json(options.json);
    json << fmt::format(
        R"({{"impl":"korvath-cpp","fresh_manager":{},"default_allocator":{},"median_ms":{:.3f},"generation_median_ms":{:.3f},"parse_median_ms":{:.3f},)"
        R"("adjust_median_ms":{:.3f},"save_median_ms":{:.3f},"peak_rss_mb":{:.2f},"start_rss_mb":{:.2f},"store":"{}"}})",
        options.freshManager, options.defaultAllocator, median(phases.total), median(phases.generation),
        median(phases.parse), median(phases.adjust), median(phases.save), peak / 1024.0, rssStart / 1024.0,
        manager->dataConfigPath());
  }
  if (options.home.empty()) std::filesystem::remove_all(home);
  return 0;
}
