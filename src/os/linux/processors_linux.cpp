// processors_linux.cpp - the processors the process may run on: its affinity mask.
#include <sched.h>

#include <cerrno>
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
