// removal_bench.cpp - the removal pass's pairwise walk alone, without the file system.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <random>

#include "mod/outdated.h"

namespace {

// Heap allocations made so far by the whole process: a pass's share is the difference across it.
size_t allocationCount = 0;

// Records as a real folder gives them: distinct mods, a tenth of them in a second version,
// names sharing long prefixes, and versions of several forms.
std::vector<FabricModJson> distinctMods(size_t count) {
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

// One mod in `count` versions of the form "mcGAME-MAJOR.MINOR.PATCH", in random order, a few of
// them twice: the case that makes the walk quadratic.
std::vector<FabricModJson> oneModManyVersions(size_t count) {
  std::mt19937 random(42);
  std::vector<FabricModJson> mods;
  for (size_t i = 0; i < count; ++i) {
    std::string version = "mc1." + std::to_string(18 + random() % 4) + "." +
                          std::to_string(random() % 7) + "-" + std::to_string(random() % 2) + "." +
                          std::to_string(random() % 31) + "." + std::to_string(random() % 100);
    mods.push_back({"lithium", version, "Lithium"});
  }
  return mods;
}

// One mod in `count` versions of which no two are ordered: each ends in its own word after a
// long shared head, so every pair is compared and compared far: the walk's worst case.
std::vector<FabricModJson> oneModUnorderedVersions(size_t count) {
  std::vector<FabricModJson> mods;
  for (size_t i = 0; i < count; ++i) {
    std::string word = "b";  // so that no word is a pre-release mark such as "pre" or "rc"
    for (size_t n = i + 1; n > 0; n /= 26) word.push_back(static_cast<char>('a' + n % 26));
    mods.push_back({"lithium", "mc1.20.4-0.12.10-" + word, "Lithium"});
  }
  return mods;
}

void run(benchmark::State& state, const std::vector<FabricModJson>& mods) {
  size_t outdated = 0, allocations = 0;
  for (auto _ : state) {
    size_t before = allocationCount;
    std::vector<std::string> files = outdatedFabricJars(mods);
    allocations = allocationCount - before;
    outdated = files.size();
    benchmark::DoNotOptimize(files);
  }
  state.counters["outdated"] = static_cast<double>(outdated);
  state.counters["allocations"] = static_cast<double>(allocations);
}

void removalDistinctMods(benchmark::State& state) {
  run(state, distinctMods(static_cast<size_t>(state.range(0))));
}
void removalOneModManyVersions(benchmark::State& state) {
  run(state, oneModManyVersions(static_cast<size_t>(state.range(0))));
}
BENCHMARK(removalDistinctMods)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
void removalOneModUnorderedVersions(benchmark::State& state) {
  run(state, oneModUnorderedVersions(static_cast<size_t>(state.range(0))));
}
BENCHMARK(removalOneModManyVersions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(removalOneModUnorderedVersions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

// Counting replacements of the global allocation functions, so that the counter above sees
// every allocation the pass makes, the standard library's included. None is inlined: inlined,
// GCC 12 takes the malloc and free inside them for a mismatched pair and warns.
[[gnu::noinline]] void* operator new(size_t size) {
  ++allocationCount;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
