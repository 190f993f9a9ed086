// process_posix.cpp - the process on Linux: argv as it is, chdir, write(2) and localtime_r.
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <csignal>
#include <string>

#include "os/process.h"

void prepareProcess() {
  // A log read by `modtidy 2>&1 | head -1` is closed after its first line: SIGPIPE would end the
  // run there, with the later jars not handled. A failed write of a line changes nothing else.
  (void)std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> commandLineArguments(int argc, char* argv[]) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

Error changeDirectory(const std::string& dir) {
  if (chdir(dir.c_str()) != 0) return systemError("cannot change to", dir, errno);
  return {};
}

void writeStandardError(std::string_view bytes) {
  const char* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing standard error
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

bool localTime(time_t second, struct tm& local) { return localtime_r(&second, &local) != nullptr; }

bool startedByDoubleClick() { return false; }

bool askForEnter(std::string_view) { return false; }

bool heldByAnotherProgram(std::string_view errorText) {
  for (int errnum : {EBUSY, ETXTBSY}) {
    if (errorText.ends_with(": " + systemText(SystemCall{errnum}))) return true;
  }
  return false;
}

int endOfRun(int status) { return status; }

void endProcess(int status) { _exit(status); }

void keepLargeBlocksMapped() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
#endif
}
