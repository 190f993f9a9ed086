// test_util_linux.cpp - the test helpers that need POSIX calls: the scratch folder, standard
// error's capture, the open fd count and the path of a name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "testing/test_util.h"

// Backs the test helpers with direct POSIX calls. The folder and link makers turn a call's result
// into a bool, while a scratch folder that can't be made aborts the run. The stderr capture builds
// on a scratch folder of its own.
ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so the string must
  // be writable.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/modtidy-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

std::filesystem::path fsPath(const std::string& path) { return path; }

std::string nameOf(const std::filesystem::path& path) { return path.filename().string(); }

bool makeFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool readsEveryFolder() { return geteuid() == 0; }

bool makeSymlink(const std::string& target, const std::string& path) {
  return symlink(target.c_str(), path.c_str()) == 0;
}

bool makeFifo(const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }

bool makeHardLink(const std::string& existing, const std::string& path) {
  return link(existing.c_str(), path.c_str()) == 0;
}

std::string captureStderr(const std::function<void()>& write) {
  ScratchDir dir;
  std::string path = dir / "stderr";
  std::fflush(stderr);
  int saved = dup(STDERR_FILENO);
  // O_CLOEXEC stays with this descriptor: dup2 leaves it off fd 2, so programs started by the
  // callback still write to the file.
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(file, STDERR_FILENO);
  close(file);
  write();
  dup2(saved, STDERR_FILENO);
  close(saved);
  // The text is read before `dir` is destroyed and takes the file with it.
  return readFile(path);
}

size_t openFdCount() {
  size_t count = 0;
  // The count includes the descriptor the iteration itself holds on this folder, which cancels out
  // when two counts are compared.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}
