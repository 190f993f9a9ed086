// processors_linux.cpp - what the process may use at once: the processors of its affinity
// mask, and its limit of open files.
#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <limits>
#include <thread>

#include "os/process.h"

unsigned usableProcessorCount() {
  // The mask of a machine with more CPUs than a cpu_set_t holds (1,024) needs a larger set:
  // sched_getaffinity fails with EINVAL while the set is too small for the kernel's mask.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<size_t>(cpus));
    if (set == nullptr) break;
    size_t size = CPU_ALLOC_SIZE(static_cast<size_t>(cpus));
    CPU_ZERO_S(size, set);
    int got = sched_getaffinity(0, size, set);
    int error = errno;
    int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (got == 0 && count > 0) return static_cast<unsigned>(count);
    if (got != 0 && error != EINVAL) break;
  }
  // No mask to read (a seccomp filter, an emulator): every processor the system has online.
  unsigned online = std::thread::hardware_concurrency();
  return online > 0 ? online : 1;
}

unsigned openFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > std::numeric_limits<unsigned>::max()) {
    return std::numeric_limits<unsigned>::max();
  }
  return static_cast<unsigned>(limit.rlim_cur);
}
