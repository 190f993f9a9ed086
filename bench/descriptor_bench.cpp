// descriptor_bench.cpp - what decoding one descriptor costs, and toml++'s own part of it.
#include <benchmark/benchmark.h>
#include <toml++/toml.h>

#include <string>

#include "mod/json_decoder.h"
#include "mod/toml_decoder.h"

namespace {

// The descriptors of the tiny-jar workload (bench/make_workload.py), and a Forge one of three
// mods tables with a longer description, nearer what a large mod ships.
const std::string fabricText = R"({
  "schemaVersion": 1,
  "id": "tiny0",
  "version": "1.0.0",
  "name": "Tiny Mod 00000",
  "description": "Tiny Mod 00000 adds things to the game. Tiny Mod 00000 adds things to the game. Tiny Mod 00000 adds things to the game. ",
  "authors": [
    "Tiny"
  ],
  "contact": {
    "sources": "https://github.com/Tiny/tiny0"
  },
  "license": "MIT",
  "icon": "assets/tiny0/icon.png",
  "environment": "*",
  "entrypoints": {
    "main": [
      "com.tiny.m0.TinyMod"
    ]
  },
  "mixins": [
    "tiny0.mixins.json"
  ],
  "depends": {
    "fabricloader": ">=0.14.21",
    "minecraft": "~1.20.1",
    "java": ">=17"
  }
})";

std::string forgeTable(const std::string& id, const std::string& description) {
  return "[[mods]]\nmodId=\"" + id + "\"\nversion=\"1.0.0\"\ndisplayName=\"Tiny Mod " + id +
         "\"\nauthors=\"Tiny\"\ndescription='''\n" + description + "'''\n\n[[dependencies." + id +
         "]]\n    modId=\"forge\"\n    mandatory=true\n    versionRange=\"[47,)\"\n"
         "    ordering=\"NONE\"\n    side=\"BOTH\"\n";
}

const std::string forgeHeader =
    "modLoader=\"javafml\"\nloaderVersion=\"[47,)\"\nlicense=\"All Rights Reserved\"\n"
    "issueTrackerURL=\"https://github.com/Tiny/tiny0/issues\"\n\n";
const std::string forgeSmall =
    forgeHeader + forgeTable("tiny0", "Tiny Mod tiny0 for Forge.\nIt does what it says.\n");
const std::string forgeLarge = [] {
  std::string description;
  for (int i = 0; i < 12; ++i) description += "It adds blocks, items and a few machines. ";
  description += "\n";
  return forgeHeader + forgeTable("alpha", description) + forgeTable("beta", description) +
         forgeTable("gamma", description);
}();

const std::string& forgeText(int64_t which) { return which == 0 ? forgeSmall : forgeLarge; }

void setBytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void decodeFabric(benchmark::State& state) {
  for (auto _ : state) {
    Result<FabricModJson> result = decodeFabricModJson(fabricText);
    benchmark::DoNotOptimize(result);
  }
  setBytes(state, fabricText);
}
BENCHMARK(decodeFabric);

// The whole decode: the escape pre-pass, toml++'s parse and the binding.
void decodeForge(benchmark::State& state) {
  const std::string& text = forgeText(state.range(0));
  for (auto _ : state) {
    Result<ForgeModToml> result = decodeForgeModToml(text);
    benchmark::DoNotOptimize(result);
  }
  setBytes(state, text);
}
BENCHMARK(decodeForge)->ArgName("large")->Arg(0)->Arg(1);

// toml++ alone: building the table and destroying it, which the decode cannot skip.
void tomlParse(benchmark::State& state) {
  const std::string& text = forgeText(state.range(0));
  for (auto _ : state) {
    toml::table table = toml::parse(std::string_view(text));
    benchmark::DoNotOptimize(table);
  }
  setBytes(state, text);
}
BENCHMARK(tomlParse)->ArgName("large")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
