// memory_limit_preload.cpp - loaded into the tool by a test: limits the tool's address space to
// MODTIDY_TEST_MEMORY_LIMIT bytes before main runs, so that a large allocation fails.
#include <sys/resource.h>

#include <cstdlib>

__attribute__((constructor)) static void limitMemory() {
  const char* limit = std::getenv("MODTIDY_TEST_MEMORY_LIMIT");
  if (limit == nullptr) return;
  const rlim_t bytes = std::strtoull(limit, nullptr, 10);
  const rlimit value{bytes, bytes};
  (void)setrlimit(RLIMIT_AS, &value);
}
