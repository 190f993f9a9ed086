// zip_directory_test.cpp - the overlap check of a directory out of the file's order, sorted in
// memory and in merged runs through a temporary file.
#include "zip/zip_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace {

// Runs of 4 spans merged 2 at a time: 20 records make 5 runs, merged twice before the last merge.
constexpr SpanSortLimits smallRuns{.inMemory = 0, .runLength = 4, .fanIn = 2};
// Uneven: a last run of one span, 3 runs a merge.
constexpr SpanSortLimits unevenRuns{.inMemory = 0, .runLength = 5, .fanIn = 3};
constexpr SpanSortLimits oneRunAtATime{.inMemory = 0, .runLength = 64, .fanIn = 64};
constexpr SpanSortLimits inMemory{};

// Each entry's local header, name and byte take 34 bytes.
constexpr uint64_t entrySize = 30 + 3 + 1;

// "000" to "999".
std::string entryName(size_t i) {
  const std::string digits = std::to_string(i);
  return std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

// `count` stored entries of one byte each, the directory listing them in `order` (indices may
// repeat), then an entry whose record points at the local header of entry `intoEntry`, with
// another CRC-32, when it is given.
JarBuilder entries(size_t count, std::vector<size_t> order, std::optional<size_t> intoEntry = {}) {
  JarBuilder jar;
  for (size_t i = 0; i < count; ++i)
    jar.stored(entryName(i), std::string(1, static_cast<char>('a' + i % 26)));
  if (intoEntry) {
    jar.stored("zzz", "z").localHeaderOffset(*intoEntry * entrySize).crc(1);
    order.push_back(count);
  }
  jar.directoryOrder(std::move(order));
  return jar;
}

// "ok" and the walk's repeat marks ("r" a repeat, "." not), or the error of the open.
std::string verdict(const ScratchDir& dir, const JarBuilder& jar, const SpanSortLimits& limits) {
  const std::string path = jar.writeTo(dir / "x.jar");
  JarBuffers buffers;
  auto [window, err] = openReadWindow(open(path.c_str(), O_RDONLY | O_CLOEXEC), path, buffers);
  if (err) return "open: " + err.text;
  auto [directory, readErr] = readCentralDirectory(window, limits);
  if (readErr) return readErr.text;
  std::string out = "ok ";
  for (;;) {
    auto [entry, walkErr] = nextDirectoryEntry(directory, window);
    if (walkErr) return walkErr.text;
    if (!entry) break;
    out += entry->repeat ? 'r' : '.';
  }
  returnDirectoryBuffer(directory, buffers);
  return out;
}

std::vector<size_t> reversed(size_t count) {
  std::vector<size_t> order(count);
  std::iota(order.rbegin(), order.rend(), 0);
  return order;
}

TEST(DirectoryOutOfOrder, CheckedInMergedRuns) {
  ScratchDir dir;
  const std::string overlapping = "invalid ZIP archive " + dir / "x.jar" + ": overlapping entries";
  std::vector<size_t> chain = reversed(20);  // 19 ... 0, entry 10 three times in a row
  chain.insert(chain.begin() + 9, {10, 10});
  std::vector<size_t> apart = reversed(20);  // entry 10 again at the end
  apart.push_back(10);
  std::vector<size_t> shuffled(20);
  std::iota(shuffled.begin(), shuffled.end(), 0);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  struct Case {
    const char* label;
    JarBuilder jar;
    std::string expected;
  };
  const Case cases[] = {
      {"reversed", entries(20, reversed(20)), "ok " + std::string(20, '.')},
      {"shuffled", entries(20, shuffled), "ok " + std::string(20, '.')},
      {"into the first entry", entries(20, reversed(20), 0), overlapping},
      {"into the last entry", entries(20, reversed(20), 19), overlapping},
      {"into a middle entry", entries(20, reversed(20), 9), overlapping},
      {"a repeat right after its record, twice", entries(20, chain),
       "ok " + std::string(10, '.') + "rr" + std::string(10, '.')},
      {"a repeat apart from its record", entries(20, apart), overlapping},
  };
  for (const SpanSortLimits& limits : {smallRuns, unevenRuns, oneRunAtATime}) {
    for (const Case& row : cases) {
      SCOPED_TRACE(std::string(row.label) + ", runs of " + std::to_string(limits.runLength));
      EXPECT_EQ(verdict(dir, row.jar, limits), row.expected);
    }
  }
}

// Merged runs and one sort in memory give the same verdict on every directory order, an
// overlapping record added or not (a merge that lost or misplaced a span would miss one).
TEST(DirectoryOutOfOrder, MergedRunsAgreeWithOneSort) {
  ScratchDir dir;
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    const size_t count = 1 + random() % 40;
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    std::optional<size_t> into;
    if (random() % 2 == 0) into = random() % count;
    const JarBuilder jar = entries(count, order, into);
    const std::string expected = verdict(dir, jar, inMemory);
    EXPECT_EQ(expected.substr(0, 2) == "ok", !into.has_value()) << expected;
    for (const SpanSortLimits& limits : {smallRuns, unevenRuns}) {
      EXPECT_EQ(verdict(dir, jar, limits), expected)
          << "round " << round << ", runs of " << limits.runLength;
    }
  }
}

}  // namespace
