// peak_memory_preload.cpp - loaded into the tool by a test: when the tool exits, normally or
// through _exit (as a fatal line ends the run), writes its peak resident memory (the VmHWM of
// /proc/self/status, in KiB) to the file that MODTIDY_TEST_PEAK_MEMORY names.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void writePeakMemory() {
  const char* out = std::getenv("MODTIDY_TEST_PEAK_MEMORY");
  if (out == nullptr) return;
  char status[8192];
  const int in = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  const ssize_t length = read(in, status, sizeof status - 1);
  close(in);
  if (length <= 0) return;
  status[length] = '\0';
  const char* line = std::strstr(status, "VmHWM:");
  if (line == nullptr) return;
  char peak[32];
  const int size = std::snprintf(peak, sizeof peak, "%ld", std::strtol(line + 6, nullptr, 10));
  const int file = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return;
  (void)!write(file, peak, static_cast<size_t>(size));  // the test reads what arrived
  close(file);
}

__attribute__((destructor)) void writePeakMemoryAtExit() { writePeakMemory(); }

}  // namespace

// _exit runs no destructor: the peak is written here, then the process ends as _exit ends it.
extern "C" void _exit(int status) {
  writePeakMemory();
  syscall(SYS_exit_group, status);
  __builtin_unreachable();
}
