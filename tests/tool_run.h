// tool_run.h - runs the built tool in a scratch folder and collects what it did.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "testing/test_util.h"

// A zone far from UTC, with a half-hour offset, in POSIX form so that it needs no zone files.
inline constexpr const char* testTimeZone = "MTT-5:30";

struct ToolRun {
  int status = -1;                 // exit status, or -1 when the tool did not exit normally
  std::string out;                 // standard output, which must stay empty
  std::string err;                 // standard error as written
  std::vector<std::string> lines;  // standard error's lines, each without its time stamp
  // The plain "modtidy: ..." lines that tell the player what to do next, apart from the log's.
  std::vector<std::string> hints;
  bool stampsOk = true;  // every line began with a local time stamp of the run
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// The environment that preloads `library` (one of tests/*_preload.cpp) into the tool, plus `more`.
inline Environment preloading(const char* library, Environment more = {}) {
  more.emplace_back("LD_PRELOAD", library);
  more.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");  // it comes before ASan's runtime
  return more;
}

// The thread counts at which the tests that compare runs make each one: -j 1, and -j 8, more
// threads than such a folder has jars. Whatever -j, a run's lines, exit status and folder are
// those of -j 1. MODTIDY_TEST_JOBS=1 keeps -j 1 alone, for the run under valgrind, whose threads
// take turns and whose checks the sanitized runs of -j 8 make already.
inline const std::vector<std::string> comparedJobs = [] {
  const char* only = std::getenv("MODTIDY_TEST_JOBS");
  if (only != nullptr && std::string(only) == "1") return std::vector<std::string>{"1"};
  return std::vector<std::string>{"1", "8"};
}();

// Win32 error codes (winerror.h) of failures that the tests provoke, named on every system.
inline constexpr uint32_t win32FileNotFound = 2, win32InvalidName = 123, win32Directory = 267;

// The system's words for a failure a test provokes: `posix`, strerror's, on Linux; on Windows
// the text of the Win32 error `windows` as the tool gives it (FormatMessageW's).
inline std::string systemWords(const char* posix, uint32_t windows) {
  return onWindows ? systemText(SystemCall{EIO, windows}) : posix;
}

// Why a test that needs a preloaded shim (tests/*_preload.cpp) is skipped on Windows.
inline constexpr const char* noPreload = "needs an LD_PRELOAD shim; Windows has no LD_PRELOAD";

// The system's side of a run (tool_process_posix.cpp, tool_process_windows.cpp).

// Sets TZ to `zone` in this process, for its own local time and every tool it starts.
void useTimeZone(const char* zone);

// Starts the built tool (MODTIDY_BINARY) with `workDir` as its working directory, `args` as its
// arguments, `env` added to the environment, and its standard output and error written to the
// files `outPath` and `errPath`; waits for it. Returns its exit status, or -1 when it did not
// exit normally (or could not be started).
int runToolProcess(const std::string& workDir, const Environment& env,
                   const std::vector<std::string>& args, const std::string& outPath,
                   const std::string& errPath);

// Runs the tool in `workDir` with its standard error a pipe whose reading end is already closed,
// as `modtidy 2>&1 | head -1` leaves it; returns its exit status as runToolProcess does.
int runToolIntoClosedPipe(const std::string& workDir);

// Runs the tool with `workDir` as its working directory, `args` as its arguments, and `env` added
// to the environment.
inline ToolRun runTool(const std::string& workDir, const Environment& env = {},
                       const std::vector<std::string>& args = {}) {
  ScratchDir capture;
  std::string outPath = capture / "out", errPath = capture / "err";
  useTimeZone(testTimeZone);
  time_t before = time(nullptr);
  const int status = runToolProcess(workDir, env, args, outPath, errPath);
  time_t after = time(nullptr);

  ToolRun run;
  run.status = status;
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  std::string first = localStamp(before), last = localStamp(after);
  std::string log;
  for (size_t at = 0; at < run.err.size();) {
    const size_t end = std::min(run.err.find('\n', at), run.err.size());
    const std::string line = run.err.substr(at, end - at);
    if (line.starts_with("modtidy: ")) {
      run.hints.push_back(line);
    } else {
      log.append(run.err, at, std::min(end + 1, run.err.size()) - at);
    }
    at = end + 1;
  }
  for (LogLine& line : splitLog(log)) {
    // The fixed-width stamp sorts like the time it shows.
    if (!line.stamped || line.stamp < first || line.stamp > last) run.stampsOk = false;
    run.lines.push_back(std::move(line.message));
  }
  return run;
}

// Returns every entry of `dir` by name, with the contents of regular files ("<dir>" for folders,
// "-> TARGET" for links, "<special>" for anything else).
inline std::map<std::string, std::string> folderContents(const std::string& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(fsPath(dir))) {
    std::string name = nameOf(entry.path());
    if (entry.is_symlink()) {
      contents[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      contents[name] = "<dir>";
    } else if (!entry.is_regular_file()) {
      contents[name] = "<special>";  // never opened: a FIFO would block
    } else {
      contents[name] = readFile(dir + "/" + name);
    }
  }
  return contents;
}

// A scratch folder holding an empty mods/, in which a test runs the tool.
class ModsFolderTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(makeFolder(mods)); }

  // Runs the tool and checks what every run must hold: local time stamps, nothing on standard
  // output.
  ToolRun run(const Environment& env = {}) {
    ToolRun result = runTool(dir.path(), env);
    EXPECT_TRUE(result.stampsOk) << result.err;
    EXPECT_EQ(result.out, "");
    return result;
  }
  std::string at(const std::string& name) const { return mods + "/" + name; }

  ScratchDir dir;
  std::string mods = dir / "mods";
};
