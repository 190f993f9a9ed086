// jar_buffers.h - the buffers that reading a jar needs, made once by their owner (the run) and
// lent to every archive it opens, so that reading jar after jar allocates only when one needs
// more than any before it.
#pragma once

#include <atomic>
#include <cstdint>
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
// A read window's buffer: 1 MiB, so that reading the directory and the entries of a large jar
// costs a pread per MiB rather than one each.
inline constexpr size_t defaultWindowBytes = 1 << 20;

// Entries whose recorded sizes are both at most this are inflated whole by libdeflate into a
// buffer kept in JarBuffers; larger ones stream through zlib in pieces.
inline constexpr uint64_t wholeBufferLimit = 8 << 20;

struct JarBuffers {
  // A read window's buffer that its file no longer needs (windowBytes bytes, or empty).
  std::vector<unsigned char> window;
  // The size of a read window's buffer: windowCapacity, or less for a thread that reads beside
  // others (at least endSearchSize, which the tail read at open fills).
  size_t windowBytes = defaultWindowBytes;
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
  // Set for threads that read beside one another: an entry larger than ownWholeRoom is
  // inflated whole only in room taken from here, and streamed in pieces when there is none, so
  // that their buffers together stay within the room whatever the jars hold.
  class WholeRoom* wholeRoom = nullptr;
};

// What an entry larger than its thread's own room takes of the shared room: its input and its
// output held whole.
class WholeRoom {
 public:
  explicit WholeRoom(uint64_t bytes) : left_(bytes) {}
  // Takes `bytes` of the room; false, taking nothing, when less is left.
  bool take(uint64_t bytes) {
    uint64_t left = left_.load();
    do {
      if (left < bytes) return false;
    } while (!left_.compare_exchange_weak(left, left - bytes));
    return true;
  }
  void giveBack(uint64_t bytes) { left_.fetch_add(bytes); }

 private:
  std::atomic<uint64_t> left_;
};

// The room every thread has of its own: an entry up to this size is inflated whole without
// taking room from a WholeRoom.
inline constexpr uint64_t ownWholeRoom = 256 << 10;
