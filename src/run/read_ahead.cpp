// read_ahead.cpp - a few threads that read the jars the run will take next.
#include "run/read_ahead.h"

#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "zip/zip_records.h"

namespace {

constexpr size_t unlisted = std::numeric_limits<size_t>::max();
constexpr size_t roomStep = 64;

static_assert(ReadAhead::windowBytes >= endSearchSize, "the tail read at open fills the window");

}  // namespace

ReadAhead::ReadAhead(const FolderReader& disk, const Listing& listing, std::vector<size_t> jars,
                     unsigned threads)
    : disk_(disk), listing_(listing), jars_(std::move(jars)) {
  if (threads < 2 || jars_.size() < 2) {
    jars_.clear();
    return;
  }
  slotOf_.assign(listing_.names.size(), unlisted);
  for (size_t slot = 0; slot < jars_.size(); ++slot) slotOf_[jars_[slot]] = slot;
  slots_ = std::make_unique<Slot[]>(jars_.size());
  threads_.reserve(threads);
  try {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // No room for another thread's stack: fewer threads read ahead, or none, and the run reads
    // the rest itself.
  }
  if (threads_.empty()) jars_.clear();
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard<std::mutex> lock(roomMutex_);
    stopping_.store(true);
  }
  room_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

// Each thread takes the next slot, reads its jar and marks it done: no lock, and a wake-up only
// for the run when it waits for that slot, so that tiny jars cost the threads little more than
// their reads. (Not std::atomic's wait: libstdc++ 12 builds it on Windows from a table of
// condition variables, where the wake-ups of this use were lost and a run hung.)
void ReadAhead::work() {
  JarBuffers buffers;  // a thread's own, as the run's are its own
  buffers.readAheadLimit = entryLimit;
  buffers.wholeRoom = &wholeRoom_;
  buffers.windowBytes = windowBytes;
  std::string path;
  for (;;) {
    const size_t slot = next_.fetch_add(1);
    if (slot >= jars_.size()) return;
    if (slot >= taken_.load() + window) {
      std::unique_lock<std::mutex> lock(roomMutex_);
      room_.wait(lock, [&] { return stopping_.load() || slot < taken_.load() + window; });
    }
    if (stopping_.load()) return;
    const size_t i = jars_[slot];
    const std::string& name = listing_.names[i];
    path.assign(modsPrefix).append(name);
    JarRead read = readJar(disk_, name, listing_.entries[i], path, buffers);
    // A jar that cannot be read is read again at its turn, so that its lines are those of a
    // read at that point, alone: beside others it may have run out of memory or of files, or
    // met the folder as it was before the renames of the jars listed before it. So is a name
    // of megabytes, rather than held while others are read.
    Slot& done = slots_[slot];
    if (!read.err && read.mod.name.size() + read.mod.version.size() <= namesLimit) {
      done.read = std::move(read);
    }
    // Seen by the run either here, or by its own look at `done` once it says it waits.
    done.done.store(true);
    if (awaited_.load() == slot) {
      { const std::lock_guard<std::mutex> lock(readMutex_); }
      read_.notify_one();
    }
  }
}

std::optional<JarRead> ReadAhead::take(size_t i) {
  if (jars_.empty() || i >= slotOf_.size() || slotOf_[i] == unlisted) return std::nullopt;
  const size_t slot = slotOf_[i];
  Slot& taken = slots_[slot];
  if (!taken.done.load()) {
    // The thread that holds this slot may be waiting for room that the last takes made, of
    // which it was not told.
    { const std::lock_guard<std::mutex> lock(roomMutex_); }
    room_.notify_all();
    std::unique_lock<std::mutex> lock(readMutex_);
    awaited_.store(slot);
    read_.wait(lock, [&] { return taken.done.load(); });
    awaited_.store(noSlot);
  }
  std::optional<JarRead> read = std::move(taken.read);
  taken.read.reset();
  taken_.store(slot + 1);
  // The threads waiting for room go on a few at a time, not at each jar.
  if ((slot + 1) % roomStep == 0) {
    { const std::lock_guard<std::mutex> lock(roomMutex_); }
    room_.notify_all();
  }
  return read;
}
