// zip_reader_bench.cpp - reading every entry of a jar, beside a plain libdeflate loop (the floor).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zip/zip_reader.h"

namespace {

// Where an entry's data lies in the generated jar, as the floor reads it.
struct EntrySpan {
  uint64_t dataOffset;
  uint32_t compressedSize, uncompressedSize, crc;
};

struct GeneratedJar {
  std::string path;
  std::vector<EntrySpan> entries;
  uint64_t uncompressedBytes = 0;
};

void put16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// Bytes that deflate about as well as class files (about 2.3 : 1): constant-pool words between
// bytecode-like noise.
std::string classLikeData(size_t size, uint32_t& seed) {
  static const char* const words[] = {
      "java/lang/Object",   "<init>",         "()V",          "Code",
      "LineNumberTable",    "net/minecraft/", "world/level/", "LocalVariableTable",
      "Ljava/lang/String;", "getBlockState",  "this",         "SourceFile"};
  std::string out;
  out.reserve(size + 32);
  while (out.size() < size) {
    seed = seed * 1103515245 + 12345;
    out += words[(seed >> 16) % 12];
    for (unsigned i = (seed >> 8) % 6; i > 0; --i) {
      seed = seed * 1103515245 + 12345;
      out += static_cast<char>(seed >> 24);
    }
  }
  out.resize(size);
  return out;
}

// Writes a jar of `entryCount` entries of 1 to 9 KiB (mean about 5 KiB) plus `largeSize`
// bytes in one more entry, all deflated, and records where each entry's data lies.
GeneratedJar generateJar(const std::string& path, int entryCount, size_t largeSize) {
  GeneratedJar jar;
  jar.path = path;
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  std::string archive, directory;
  uint32_t seed = 1;
  for (int i = 0; i <= entryCount; ++i) {
    const bool isLarge = i == entryCount;
    if (isLarge && largeSize == 0) break;
    seed = seed * 1103515245 + 12345;
    const size_t size = isLarge ? largeSize : 1024 + (seed >> 8) % (8 * 1024);
    const std::string data = classLikeData(size, seed);
    std::string compressed(libdeflate_deflate_compress_bound(compressor, size), '\0');
    compressed.resize(libdeflate_deflate_compress(compressor, data.data(), size, compressed.data(),
                                                  compressed.size()));
    const auto crc = static_cast<uint32_t>(libdeflate_crc32(0, data.data(), size));
    const std::string name = "net/example/mod/Class" + std::to_string(i) + ".class";
    const auto localOffset = static_cast<uint32_t>(archive.size());
    // APPNOTE 4.3.7 local header, 4.3.12 directory record.
    for (std::string* out : {&archive, &directory}) {
      put32(*out, out == &archive ? 0x04034b50 : 0x02014b50);
      if (out == &directory) put16(*out, 20);
      put16(*out, 20);
      put16(*out, 0);
      put16(*out, 8);
      put32(*out, 0);
      put32(*out, crc);
      put32(*out, static_cast<uint32_t>(compressed.size()));
      put32(*out, static_cast<uint32_t>(size));
      put16(*out, static_cast<uint32_t>(name.size()));
      put16(*out, 0);
      if (out == &directory) {
        put16(*out, 0);
        put16(*out, 0);
        put16(*out, 0);
        put32(*out, 0);
        put32(*out, localOffset);
      }
      *out += name;
    }
    jar.entries.push_back({archive.size(), static_cast<uint32_t>(compressed.size()),
                           static_cast<uint32_t>(size), crc});
    jar.uncompressedBytes += size;
    archive += compressed;
  }
  libdeflate_free_compressor(compressor);
  const auto directoryOffset = static_cast<uint32_t>(archive.size());
  archive += directory;
  const auto count = static_cast<uint32_t>(jar.entries.size());
  put32(archive, 0x06054b50);  // APPNOTE 4.3.16
  put32(archive, 0);
  put16(archive, count);
  put16(archive, count);
  put32(archive, static_cast<uint32_t>(directory.size()));
  put32(archive, directoryOffset);
  put16(archive, 0);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(archive.data(), 1, archive.size(), file) != archive.size() ||
      std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return jar;
}

GeneratedJar classJar, largeJar;

void reportRate(benchmark::State& state, const GeneratedJar& jar) {
  state.counters["MiB/s"] =
      benchmark::Counter(static_cast<double>(jar.uncompressedBytes) / (1 << 20) *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// The reader as the run uses it: open, walk, check every entry.
void readerLoop(benchmark::State& state, const GeneratedJar& jar) {
  for (auto _ : state) {
    auto [archive, err] = openArchive(jar.path);
    if (err) state.SkipWithError(err.text.c_str());
    while (auto entry = nextEntry(archive).value) {
      if (Error readErr = checkEntry(archive, *entry)) {
        state.SkipWithError(readErr.text.c_str());
        break;
      }
    }
    (void)closeArchive(archive);  // a failed close cannot spoil data already checked
  }
  reportRate(state, jar);
}

// The floor: the same entries, their places known in advance, each read with one pread and
// inflated whole by libdeflate into reused buffers, then its CRC-32 compared.
void libdeflateLoop(benchmark::State& state, const GeneratedJar& jar) {
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  std::vector<unsigned char> input, output;
  for (auto _ : state) {
    const int fd = open(jar.path.c_str(), O_RDONLY | O_CLOEXEC);
    for (const EntrySpan& span : jar.entries) {
      if (input.size() < span.compressedSize) input.resize(span.compressedSize);
      if (output.size() < span.uncompressedSize) output.resize(span.uncompressedSize);
      if (pread(fd, input.data(), span.compressedSize, static_cast<off_t>(span.dataOffset)) !=
              static_cast<ssize_t>(span.compressedSize) ||
          libdeflate_deflate_decompress(decompressor, input.data(), span.compressedSize,
                                        output.data(), span.uncompressedSize,
                                        nullptr) != LIBDEFLATE_SUCCESS ||
          libdeflate_crc32(0, output.data(), span.uncompressedSize) != span.crc) {
        state.SkipWithError("floor loop failed");
        break;
      }
    }
    close(fd);
  }
  libdeflate_free_decompressor(decompressor);
  reportRate(state, jar);
}

void BM_ReaderClassJar(benchmark::State& state) { readerLoop(state, classJar); }
void BM_LibdeflateFloorClassJar(benchmark::State& state) { libdeflateLoop(state, classJar); }
// One entry beyond the whole-buffer limit: zlib streaming, for scale.
void BM_ReaderLargeEntry(benchmark::State& state) { readerLoop(state, largeJar); }
void BM_LibdeflateFloorLargeEntry(benchmark::State& state) { libdeflateLoop(state, largeJar); }

BENCHMARK(BM_ReaderClassJar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateFloorClassJar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderLargeEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateFloorLargeEntry)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base && *base ? base : "/tmp") + "/modtidy-bench-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  // About 50 MiB of entries of a few KiB, none above the whole-buffer limit: real jars hold
  // at most 5 % of their bytes in such entries, too few to show at this size.
  classJar = generateJar(folder + "/classes.jar", 10000, 0);
  largeJar = generateJar(folder + "/large.jar", 0, 24 << 20);
  uint64_t compressedBytes = 0;
  for (const EntrySpan& span : classJar.entries) compressedBytes += span.compressedSize;
  std::fprintf(stderr, "class jar: %zu entries, %.1f MiB uncompressed, %.1f MiB compressed\n",
               classJar.entries.size(), static_cast<double>(classJar.uncompressedBytes) / (1 << 20),
               static_cast<double>(compressedBytes) / (1 << 20));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(classJar.path.c_str());
  std::remove(largeJar.path.c_str());
  rmdir(folder.c_str());
  return 0;
}
