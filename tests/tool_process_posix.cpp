// tool_process_posix.cpp - starts the built tool for the end-to-end tests with fork and exec, its
// standard output and error in files, and reads local time as the tool does.
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "tool_run.h"

// Runs the tool in a forked child that sets up its own descriptors and folder before exec, while
// the parent waits and decodes the status; useTimeZone changes the parent, so later children
// inherit TZ.
void useTimeZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

int runToolProcess(const std::string& workDir, const Environment& env,
                   const std::vector<std::string>& args, const std::string& outPath,
                   const std::string& errPath) {
  pid_t pid = fork();
  if (pid == 0) {
    // Opened before chdir, so a relative path is not taken from workDir.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // Set after the fork, so the test process keeps its own environment.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (chdir(workDir.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(MODTIDY_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(MODTIDY_BINARY, argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // Exit code 2 gives 2; death by a signal gives -1.
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// The reading end is closed before the fork, so the child inherits no copy that would keep the
// pipe open.
int runToolIntoClosedPipe(const std::string& workDir) {
  int pipeEnds[2];
  EXPECT_EQ(pipe(pipeEnds), 0);
  EXPECT_EQ(close(pipeEnds[0]), 0);  // nobody reads the log
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[1], STDERR_FILENO);
    if (chdir(workDir.c_str()) != 0) _exit(127);
    execl(MODTIDY_BINARY, MODTIDY_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_EQ(close(pipeEnds[1]), 0);
  int wstatus = 0;
  EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}
