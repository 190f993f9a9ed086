// replace_preload.cpp - loaded into the tool by a test: just before the tool opens the name that
// MODTIDY_TEST_REPLACE_NAME gives, the file MODTIDY_TEST_REPLACE_WITH is renamed over it, as if
// another program replaced the jar between the tool's look at it and its open.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

extern "C" int openat(int dirFd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list list;
    va_start(list, flags);
    mode = va_arg(list, mode_t);
    va_end(list);
  }
  const char* name = std::getenv("MODTIDY_TEST_REPLACE_NAME");
  const char* with = std::getenv("MODTIDY_TEST_REPLACE_WITH");
  if (name != nullptr && with != nullptr && std::strcmp(path, name) == 0) {
    (void)renameat(AT_FDCWD, with, dirFd, path);  // the test sees what the folder holds
  }
  using OpenatFunction = int (*)(int, const char*, int, ...);
  static auto realOpenat = reinterpret_cast<OpenatFunction>(dlsym(RTLD_NEXT, "openat"));
  return realOpenat(dirFd, path, flags, mode);
}
