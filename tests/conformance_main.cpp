// conformance_main.cpp - the entry point of each conformance suite's binary: runs the suite when
// its folder is there; otherwise says so and exits with the status ctest shows as skipped, or,
// under CI (CI=true), as failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

// ctest's SKIP_RETURN_CODE for these tests, as CMakeLists.txt registers them.
constexpr int suiteAbsent = 77;

}  // namespace

int main(int argc, char** argv) {
  if (!std::filesystem::is_directory(MODTIDY_SUITE_DIR)) {
    const char* ci = std::getenv("CI");
    const bool underCi = ci != nullptr && std::string_view(ci) == "true";
    std::fprintf(stderr,
                 "%s: not found (the shared suites sit beside the checkout, in ../shared); %s\n",
                 MODTIDY_SUITE_DIR, underCi ? "failing, as CI=true" : "skipped");
    return underCi ? 1 : suiteAbsent;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
