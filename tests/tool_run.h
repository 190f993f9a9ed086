// tool_run.h - runs the built tool in a scratch folder and collects what it did.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

// A zone far from UTC, with a half-hour offset, in POSIX form so that it needs no zone files.
inline constexpr const char* testTimeZone = "MTT-5:30";

struct ToolRun {
  int status = -1;                 // exit status, or -1 when the tool did not exit normally
  std::string out;                 // standard output, which must stay empty
  std::string err;                 // standard error as written
  std::vector<std::string> lines;  // standard error's lines, each without its time stamp
  bool stampsOk = true;            // every line began with a local time stamp of the run
};

inline std::string localStamp(time_t t) {
  struct tm local {};
  localtime_r(&t, &local);
  char buffer[32];
  strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &local);
  return buffer;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// The environment that preloads `library` (one of tests/*_preload.cpp) into the tool, plus `more`.
inline Environment preloading(const char* library, Environment more = {}) {
  more.emplace_back("LD_PRELOAD", library);
  more.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");  // it comes before ASan's runtime
  return more;
}

// Runs the tool with `workDir` as its working directory, `args` as its arguments, and `env` added
// to the environment.
inline ToolRun runTool(const std::string& workDir, const Environment& env = {},
                       const std::vector<std::string>& args = {}) {
  ScratchDir capture;
  std::string outPath = capture / "out", errPath = capture / "err";
  setenv("TZ", testTimeZone, 1);
  tzset();
  time_t before = time(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (chdir(workDir.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(MODTIDY_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(MODTIDY_BINARY, argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  time_t after = time(nullptr);

  ToolRun run;
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  std::string first = localStamp(before), last = localStamp(after);
  for (LogLine& line : splitLog(run.err)) {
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
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      contents[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      contents[name] = "<dir>";
    } else if (!entry.is_regular_file()) {
      contents[name] = "<special>";  // never opened: a FIFO would block
    } else {
      contents[name] = readFile(entry.path().string());
    }
  }
  return contents;
}

// A scratch folder holding an empty mods/, in which a test runs the tool.
class ModsFolderTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mkdir(mods.c_str(), 0755), 0); }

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
