// removal_bench.cpp - the removal pass's pairwise walk alone, without the file system.
#include <benchmark/benchmark.h>

#include <random>

#include "outdated.h"

namespace {

// Records as a real folder gives them: mostly distinct mods, a tenth of them in two versions,
// names sharing long prefixes, and versions of both kinds.
std::vector<FabricModJson> randomFabricMods(size_t count) {
  std::mt19937 random(42);
  std::vector<FabricModJson> mods;
  size_t distinct = count - count / 10;
  for (size_t i = 0; i < count; ++i) {
    size_t mod = i < distinct ? i : random() % distinct;
    std::string version = std::to_string(random() % 5) + "." + std::to_string(random() % 20) + "." +
                          std::to_string(random() % 10);
    if (random() % 8 == 0) version += "+mc1.20." + std::to_string(random() % 5);
    if (random() % 16 == 0) version = "build_" + std::to_string(random() % 100);
    mods.push_back(
        {"mod" + std::to_string(mod), version, "Example Mod Number " + std::to_string(mod)});
  }
  return mods;
}

void removalPass(benchmark::State& state) {
  std::vector<FabricModJson> mods = randomFabricMods(static_cast<size_t>(state.range(0)));
  size_t outdated = 0;
  for (auto _ : state) {
    std::vector<std::string> files = outdatedFabricJars(mods);
    outdated = files.size();
    benchmark::DoNotOptimize(files);
  }
  state.counters["outdated"] = static_cast<double>(outdated);
}
BENCHMARK(removalPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
