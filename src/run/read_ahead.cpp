// read_ahead.cpp - a few threads that read the jars the run will take next.
#include "run/read_ahead.h"

#include <limits>
#include <system_error>
#include <utility>

namespace {

constexpr size_t noSlot = std::numeric_limits<size_t>::max();

}  // namespace

ReadAhead::ReadAhead(const FolderReader& disk, const Listing& listing, std::vector<size_t> jars,
                     unsigned threads)
    : disk_(disk), listing_(listing), jars_(std::move(jars)) {
  if (threads < 2 || jars_.size() < 2) {
    jars_.clear();
    return;
  }
  slotOf_.assign(listing_.names.size(), noSlot);
  for (size_t slot = 0; slot < jars_.size(); ++slot) slotOf_[jars_[slot]] = slot;
  slots_.resize(jars_.size());
  // Enough reads queued that no thread waits for the run while it renames, few enough that
  // what they hold stays small (each at most namesLimit of names).
  window_ = size_t{4} * threads;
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
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ReadAhead::work() {
  JarBuffers buffers;  // a thread's own, as the run's are its own
  buffers.readAheadLimit = entryLimit;
  buffers.wholeRoom = &wholeRoom_;
  std::string path;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    room_.wait(lock,
               [&] { return stopping_ || (next_ < slots_.size() && next_ < taken_ + window_); });
    if (stopping_) return;
    const size_t slot = next_++;
    lock.unlock();
    const size_t i = jars_[slot];
    const std::string& name = listing_.names[i];
    path.assign(modsPrefix).append(name);
    JarRead read = readJar(disk_, name, listing_.entries[i], path, buffers);
    std::optional<JarRead> kept;
    // A name of megabytes is read again at its turn, rather than held while others are read;
    // so is a jar whose read ran out of memory beside others, which alone it may not.
    if (read.err.kind != ErrorKind::readAlone && read.err.kind != ErrorKind::outOfMemory &&
        read.mod.name.size() + read.mod.version.size() <= namesLimit) {
      kept = std::move(read);
    }
    lock.lock();
    slots_[slot].read = std::move(kept);
    slots_[slot].done = true;
    readable_.notify_all();
  }
}

std::optional<JarRead> ReadAhead::take(size_t i) {
  if (jars_.empty() || i >= slotOf_.size() || slotOf_[i] == noSlot) return std::nullopt;
  const size_t slot = slotOf_[i];
  std::optional<JarRead> read;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    readable_.wait(lock, [&] { return slots_[slot].done; });
    read = std::move(slots_[slot].read);
    slots_[slot].read.reset();
    taken_ = slot + 1;
  }
  room_.notify_all();
  return read;
}
