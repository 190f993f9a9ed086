// vanish_preload.cpp - loaded into the tool by a test: the file named by MODTIDY_TEST_VANISH
// disappears just before the tool removes it, as if deleted between the two passes.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" int remove(const char* path) {
  using RemoveFunction = int (*)(const char*);
  static auto realRemove = reinterpret_cast<RemoveFunction>(dlsym(RTLD_NEXT, "remove"));
  const char* vanishing = std::getenv("MODTIDY_TEST_VANISH");
  if (vanishing != nullptr && std::strcmp(path, vanishing) == 0) (void)unlink(path);
  return realRemove(path);
}
