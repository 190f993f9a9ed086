// read_ahead.h - the jars of a listing read on threads of their own, ahead of the run's turn.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "folder/folder.h"
#include "run/mod_reader.h"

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
  static constexpr uint64_t sharedWholeRoom = 16 << 20;

 private:
  struct Slot {
    bool done = false;
    std::optional<JarRead> read;
  };
  void work();

  const FolderReader& disk_;
  const Listing& listing_;
  std::vector<size_t> jars_;
  std::vector<size_t> slotOf_;  // by listing index: the slot of its jar, or none
  std::vector<Slot> slots_;
  size_t window_ = 0;
  std::mutex mutex_;
  std::condition_variable readable_;  // a slot is done
  std::condition_variable room_;      // a slot was taken, or the run ends
  size_t next_ = 0;                   // the next slot to read
  size_t taken_ = 0;                  // the slots taken so far
  bool stopping_ = false;
  WholeRoom wholeRoom_{sharedWholeRoom};
  std::vector<std::thread> threads_;
};
