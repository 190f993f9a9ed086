// mod_annotation_bench.cpp - what the search of every class and the reading of a @Mod class
// cost, on classes of a real mod's size (written by the tests' class file writer).
#include <benchmark/benchmark.h>

#include <string>

#include "mod/mod_annotation.h"
#include "testing/class_file_writer.h"

namespace {

// A class of about 12 kB, as a mod's main class is: a pool of some 600 entries, 40 methods
// with code, the @Mod beside another annotation; or, without it, any other class of the jar.
std::string largeClass(bool withMod) {
  ClassFileWriter writer("net/example/ExampleMod");
  for (int i = 0; i < 120; ++i) {
    const std::string n = std::to_string(i);
    writer.methodref("net/example/Helper" + n, "call" + n, "(Ljava/lang/String;I)V");
    writer.string("text of constant " + n);
  }
  writer.longValue(1);
  writer.doubleBits(0);
  for (int i = 0; i < 40; ++i) {
    writer.method("method" + std::to_string(i), "(Lnet/minecraftforge/fml/common/event/Event;)V",
                  {{"Code", std::string(120, '\x2A')}});
  }
  std::vector<Annotation> annotations = {
      {"Lnet/example/Config;", {{"side", ElementValue::enumValue("Lx/Side;", "CLIENT")}}}};
  if (withMod) {
    annotations.push_back(
        {std::string(forgeModType),
         {{"modid", ElementValue::string("examplemod")},
          {"name", ElementValue::string("Example Mod")},
          {"version", ElementValue::string("1.12.2-4.16.1.301")},
          {"dependencies", ElementValue::string("required-after:forge@[14.23.5.2768,)")}}});
  }
  writer.annotations(annotations);
  return writer.bytes();
}

void searchClassWithoutMod(benchmark::State& state) {
  const std::string bytes = largeClass(false);
  for (auto _ : state) benchmark::DoNotOptimize(mayHoldModAnnotation(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(searchClassWithoutMod);

void readModClass(benchmark::State& state) {
  const std::string bytes = largeClass(true);
  for (auto _ : state) benchmark::DoNotOptimize(readModAnnotation(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(readModClass);

}  // namespace

BENCHMARK_MAIN();
