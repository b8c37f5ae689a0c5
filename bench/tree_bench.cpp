// Parse, deep copy and YAML writing of the configuration tree on the
// subscriptions that ../shared/bench/gen_config.py generates.
//
//   tree_bench --inputs=DIR [Google Benchmark flags]
//   KORVATH_BENCH_INPUTS=DIR tree_bench [Google Benchmark flags]
//
// DIR holds small.yaml, medium.yaml and large.yaml; sizes that are missing
// are skipped. Nothing is generated here.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/yaml.h"

namespace {

struct Input {
  std::string text;
  base::Value tree;
};

// Takes --inputs=DIR out of argv so that Google Benchmark does not see it.
std::string takeInputDirectory(int& argc, char** argv) {
  std::string directory;
  if (const char* fromEnvironment = std::getenv("KORVATH_BENCH_INPUTS")) directory = fromEnvironment;
  int kept = 1;
  for (int index = 1; index < argc; ++index) {
    if (std::strncmp(argv[index], "--inputs=", 9) == 0) {
      directory = argv[index] + 9;
    } else {
      argv[kept++] = argv[index];
    }
  }
  argc = kept;
  return directory;
}

void parse(benchmark::State& state, const Input& input) {
  for (auto _ : state) {
    auto tree = base::parseYaml(input.text);
    if (!tree) state.SkipWithError(tree.error().message().c_str());
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.text.size()));
}

void deepCopy(benchmark::State& state, const Input& input) {
  for (auto _ : state) {
    base::Value copy = input.tree;
    benchmark::DoNotOptimize(copy);
  }
}

void writeYaml(benchmark::State& state, const Input& input) {
  std::size_t written = 0;
  for (auto _ : state) {
    std::string text = base::toYaml(input.tree);
    written = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}

// The tree's share of one connect: parse, copy, write.
void parseCopyWrite(benchmark::State& state, const Input& input) {
  for (auto _ : state) {
    auto tree = base::parseYaml(input.text);
    base::Value copy = *tree;
    std::string text = base::toYaml(copy);
    benchmark::DoNotOptimize(text);
  }
}

long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory = takeInputDirectory(argc, argv);
  if (directory.empty()) {
    std::fprintf(stderr, "tree_bench: pass --inputs=DIR or set KORVATH_BENCH_INPUTS (gen_config.py output)\n");
    return 2;
  }
  std::vector<std::unique_ptr<Input>> inputs;
  for (const char* size : {"small", "medium", "large"}) {
    auto text = base::readFile(directory + "/" + size + ".yaml");
    if (!text) continue;
    auto tree = base::parseYaml(*text);
    if (!tree) {
      std::fprintf(stderr, "tree_bench: %s.yaml: %s\n", size, tree.error().message().c_str());
      return 1;
    }
    auto& input = inputs.emplace_back(std::make_unique<Input>(Input{std::move(*text), std::move(*tree)}));
    const Input& data = *input;
    std::string suffix = std::string("/") + size;
    for (auto [name, function] : {std::pair{"parse", &parse}, std::pair{"copy", &deepCopy},
                                  std::pair{"toYaml", &writeYaml}, std::pair{"parse+copy+toYaml", &parseCopyWrite}}) {
      benchmark::RegisterBenchmark((name + suffix).c_str(),
                                   [function, &data](benchmark::State& state) { function(state, data); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "tree_bench: no small/medium/large.yaml in %s\n", directory.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("peak resident memory of this run: %.1f MiB\n", static_cast<double>(peakResidentKiB()) / 1024);
  return 0;
}
