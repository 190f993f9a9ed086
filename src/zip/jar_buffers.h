// jar_buffers.h - the buffers that reading a jar needs, made once by their owner (the run) and
// lent to every archive it opens, so that reading jar after jar allocates only when one needs
// more than any before it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct Inflaters;  // inflate.cpp: libdeflate's and zlib's state and buffers
struct InflatersDeleter {
  void operator()(Inflaters* inflaters) const;
};

// Not for use from several threads at once: each thread needs buffers of its own.
struct JarBuffers {
  // A read window's buffer that its file no longer needs (windowCapacity bytes, or empty).
  std::vector<unsigned char> window;
  // Spans read past the window: grown to the largest, never beyond an entry read whole plus
  // its headers.
  std::vector<unsigned char> scratch;
  // The central directory records' buffer that its walk no longer needs (or empty).
  std::vector<unsigned char> records;
  // Made at the first deflated entry.
  std::unique_ptr<Inflaters, InflatersDeleter> inflaters;
  // The descriptor or manifest just read.
  std::string entry;
  // Entry names (at most 32) whose presence each directory's check notes as it reads every
  // record anyway, so that the reader of a jar knows before its walk which of them it holds.
  std::span<const std::string_view> namesToNote;
  // Set for a jar read ahead of its turn, beside others: an entry to be held whole that is larger
  // (inflated or not) ends the read, and the jar is read again at its turn, alone, so that the
  // memory of a run does not grow with the number of jars read at once. 0: no limit.
  uint64_t readAheadLimit = 0;
};
