// read_ahead.h - the jars of a listing read on threads of their own, ahead of the run's turn.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "folder/folder.h"
#include "run/mod_reader.h"
#include "zip/jar_buffers.h"

// Reads jars of a listing on `threads` threads, in listing order, at most a window of jars
// ahead of the one the run takes last. Reading changes nothing and writes no line: the run
// takes each read at its jar's turn and does with it what it does with a read of its own.
class ReadAhead {
 public:
  // Reads the jars `jars` (indexes into `listing`, increasing) from `disk`, each as the
  // listing saw it; with fewer than two threads, none.
  ReadAhead(const FolderReader& disk, const Listing& listing, std::vector<size_t> jars,
            unsigned threads);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Returns the read of listing[i] once it is read, or nothing when it is not read ahead: not
  // among the jars, or one that must be read alone. Called with increasing i.
  std::optional<JarRead> take(size_t i);

  // A read ahead holds at most this much of one entry, and of a name and version together.
  static constexpr uint64_t entryLimit = 1 << 20;
  static constexpr size_t namesLimit = 4096;
  // What the threads share for entries inflated whole beyond each one's own room.
  static constexpr uint64_t sharedWholeRoom = 8 << 20;
  // Each thread's read window: a quarter of the run's own, room for a tiny jar whole and for
  // the end records' search.
  static constexpr size_t windowBytes = 256 << 10;
  // How far the threads read ahead of the run: far enough that a large jar that holds one of
  // them up does not hold up the others, and near enough that the reads held stay small (each
  // at most namesLimit of names, and a few short texts).
  static constexpr size_t window = 256;

 private:
  struct Slot {
    std::atomic<bool> done = false;
    std::optional<JarRead> read;
  };
  void work();

  const FolderReader& disk_;
  const Listing& listing_;
  std::vector<size_t> jars_;
  std::vector<size_t> slotOf_;  // by listing index: the slot of its jar, or none
  std::unique_ptr<Slot[]> slots_;
  std::atomic<size_t> next_ = 0;   // the next slot a thread takes to read
  std::atomic<size_t> taken_ = 0;  // the slots the run has taken
  std::atomic<bool> stopping_ = false;
  // The run waits for a slot only when its jar is not read yet, and says which: the thread that
  // reads it wakes the run, and no other thread does.
  static constexpr size_t noSlot = static_cast<size_t>(-1);
  std::atomic<size_t> awaited_ = noSlot;
  std::mutex readMutex_;
  std::condition_variable read_;
  // The threads that are a window ahead wait here; the run wakes them in steps.
  std::mutex roomMutex_;
  std::condition_variable room_;
  WholeRoom wholeRoom_{sharedWholeRoom};
  std::vector<std::thread> threads_;
};
