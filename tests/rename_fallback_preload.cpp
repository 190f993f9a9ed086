// rename_fallback_preload.cpp - loaded into the tool by a test: renameat2 fails with the errno
// that MODTIDY_TEST_RENAMEAT2_ERRNO gives (as on a file system without RENAME_NOREPLACE), and
// unlink of the path that MODTIDY_TEST_UNLINK_FAILS names fails with EPERM.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

extern "C" long syscall(long number, ...) {
  // syscall(2) takes up to six arguments, passed on as the machine's words.
  va_list list;
  va_start(list, number);
  long args[6];
  for (long& arg : args) arg = va_arg(list, long);
  va_end(list);
  const char* failWith = std::getenv("MODTIDY_TEST_RENAMEAT2_ERRNO");
  if (number == SYS_renameat2 && failWith != nullptr) {
    errno = std::atoi(failWith);
    return -1;
  }
  using SyscallFunction = long (*)(long, ...);
  static auto realSyscall = reinterpret_cast<SyscallFunction>(dlsym(RTLD_NEXT, "syscall"));
  return realSyscall(number, args[0], args[1], args[2], args[3], args[4], args[5]);
}

extern "C" int unlink(const char* path) {
  const char* failing = std::getenv("MODTIDY_TEST_UNLINK_FAILS");
  if (failing != nullptr && std::strcmp(path, failing) == 0) {
    errno = EPERM;
    return -1;
  }
  using UnlinkFunction = int (*)(const char*);
  static auto realUnlink = reinterpret_cast<UnlinkFunction>(dlsym(RTLD_NEXT, "unlink"));
  return realUnlink(path);
}
