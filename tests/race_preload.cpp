// race_preload.cpp - loaded into the tool by a test, to act between the tool's calls as another
// program changing the folder would, or to make a call fail as on a file system that lacks it.
//
// MODTIDY_TEST_RACE_CALL and MODTIDY_TEST_RACE_NAME: just before the first call of that kind
// whose (first) file name is that name, or just after it returns with
// MODTIDY_TEST_RACE_WHEN=after, the shell runs MODTIDY_TEST_RACE_RUN in the tool's working
// directory, once, with this library and its variables out of its environment. The tool may
// make these calls on several threads at once: the action still runs once, for the first call
// named, and the environment is left as it is for the tool's other threads.
// MODTIDY_TEST_FAIL, e.g. "noreplace=22 link=1 unlink:a.jar=1": those calls (on that name
// only, where one is given) fail with those errno values, for the whole run.
// MODTIDY_TEST_CALLS: a file to which each rename (renameat) appends the last component of its
// new name and a line feed, for a test that counts how often a file was written in place.
// The calls: look (fstatat, statx), open, noreplace and exchange (renameat2 with that flag),
// rename, link, unlink. Each is caught in the folder-relative form the tool calls (openat, linkat,
// ...), and a name is matched by its last component, so "./mods/a.jar" is "a.jar".
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

template <typename Function>
Function real(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

// The variables, read once, at the first call.
struct Settings {
  std::string raceCall, raceName, action, failing, calls;
  bool after = false;
};

const Settings& settings() {
  static const Settings read = [] {
    Settings found;
    auto variable = [](const char* name) {
      const char* value = std::getenv(name);
      return std::string(value == nullptr ? "" : value);
    };
    found.raceCall = variable("MODTIDY_TEST_RACE_CALL");
    found.raceName = variable("MODTIDY_TEST_RACE_NAME");
    found.action = variable("MODTIDY_TEST_RACE_RUN");
    found.failing = variable("MODTIDY_TEST_FAIL");
    found.calls = variable("MODTIDY_TEST_CALLS");
    found.after = variable("MODTIDY_TEST_RACE_WHEN") == "after";
    return found;
  }();
  return read;
}

const char* lastComponent(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

// Runs `action` with the shell, its environment this process's without this library and its
// variables; ends the process when the action fails, as the test's own action must not. The
// environment is copied rather than changed with unsetenv: another thread of the tool may be
// reading it (getenv) meanwhile.
void runAction(const std::string& action) {
  static const char* const ours[] = {"LD_PRELOAD=",
                                     "MODTIDY_TEST_RACE_CALL=",
                                     "MODTIDY_TEST_RACE_NAME=",
                                     "MODTIDY_TEST_RACE_RUN=",
                                     "MODTIDY_TEST_RACE_WHEN=",
                                     "MODTIDY_TEST_FAIL="};
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    bool own = std::any_of(std::begin(ours), std::end(ours), [&](const char* prefix) {
      return std::strncmp(*variable, prefix, std::strlen(prefix)) == 0;
    });
    if (!own) environment.push_back(*variable);
  }
  environment.push_back(nullptr);
  char shell[] = "sh", option[] = "-c";
  char* argv[] = {shell, option, const_cast<char*>(action.c_str()), nullptr};
  pid_t child = 0;
  int status = 0;
  if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environment.data()) != 0) std::abort();
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) std::abort();
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

// Runs the action when this call, at this moment (after it returned, or not yet), is the first
// one named. Of two threads making that call at once, one acts; the other goes on at once, as a
// call that is not the first.
void raceAt(const char* call, const char* path, bool afterCall) {
  static std::atomic<bool> acted{false};
  const Settings& race = settings();
  if (race.action.empty() || race.after != afterCall || race.raceCall != call ||
      race.raceName != lastComponent(path) || acted.exchange(true)) {
    return;
  }
  runAction(race.action);
}

// Runs the action when it comes before this call; returns the errno value to fail with, or 0.
int before(const char* call, const char* path) {
  const std::string& failing = settings().failing;
  raceAt(call, path, false);
  const char* name = lastComponent(path);
  // Words "CALL=ERRNO" or "CALL:NAME=ERRNO", separated by spaces.
  size_t at = 0;
  while (at < failing.size()) {
    size_t end = failing.find(' ', at);
    if (end == std::string::npos) end = failing.size();
    std::string word = failing.substr(at, end - at);
    at = end + 1;
    size_t equals = word.find('='), colon = word.find(':');
    if (equals == std::string::npos) continue;
    std::string wordCall = word.substr(0, std::min(colon, equals));
    bool named = colon < equals;
    if (wordCall != call) continue;
    if (named && word.substr(colon + 1, equals - colon - 1) != name) continue;
    return std::atoi(word.c_str() + equals + 1);
  }
  return 0;
}

// Runs the action when it comes after this call, which returned `result`; returns `result` with
// the call's errno, whatever the action did to errno.
template <typename Returned>
Returned after(const char* call, const char* path, Returned result) {
  int errnum = errno;
  raceAt(call, path, true);
  errno = errnum;
  return result;
}

int failWith(int errnum) {
  errno = errnum;
  return -1;
}

const char* renameCall(unsigned flags) {
  if ((flags & RENAME_EXCHANGE) != 0) return "exchange";
  return (flags & RENAME_NOREPLACE) != 0 ? "noreplace" : "rename";
}

}  // namespace

extern "C" int renameat2(int oldDir, const char* oldName, int newDir, const char* newName,
                         unsigned flags) {
  if (int errnum = before(renameCall(flags), oldName)) return failWith(errnum);
  static auto realCall = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  return after(renameCall(flags), oldName, realCall(oldDir, oldName, newDir, newName, flags));
}

// renameat2 called as syscall(SYS_renameat2, ...); every other call passes through. Not checked
// by AddressSanitizer: the sixth word is read whatever the call, from the caller's stack when it
// passed fewer (libstdc++'s futex calls pass three), and passed on unused.
extern "C" __attribute__((no_sanitize("address"))) long syscall(long number, ...) {
  // syscall(2) takes up to six arguments, passed on as the machine's words.
  va_list list;
  va_start(list, number);
  long args[6];
  for (long& arg : args) arg = va_arg(list, long);
  va_end(list);
  if (number == SYS_renameat2) {
    const char* call = renameCall(static_cast<unsigned>(args[4]));
    if (int errnum = before(call, reinterpret_cast<const char*>(args[1]))) return failWith(errnum);
  }
  static auto realCall = real<long (*)(long, ...)>("syscall");
  long result = realCall(number, args[0], args[1], args[2], args[3], args[4], args[5]);
  if (number != SYS_renameat2) return result;
  return after(renameCall(static_cast<unsigned>(args[4])), reinterpret_cast<const char*>(args[1]),
               result);
}

extern "C" int renameat(int oldDir, const char* oldName, int newDir, const char* newName) {
  if (!settings().calls.empty()) {
    if (FILE* calls = fopen(settings().calls.c_str(), "a")) {
      (void)fprintf(calls, "%s\n", lastComponent(newName));
      (void)fclose(calls);
    }
  }
  if (int errnum = before("rename", oldName)) return failWith(errnum);
  static auto realCall = real<int (*)(int, const char*, int, const char*)>("renameat");
  return after("rename", oldName, realCall(oldDir, oldName, newDir, newName));
}

extern "C" int linkat(int oldDir, const char* oldName, int newDir, const char* newName, int flags) {
  if (int errnum = before("link", oldName)) return failWith(errnum);
  static auto realCall = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  return after("link", oldName, realCall(oldDir, oldName, newDir, newName, flags));
}

extern "C" int unlinkat(int dir, const char* name, int flags) {
  if (int errnum = before("unlink", name)) return failWith(errnum);
  static auto realCall = real<int (*)(int, const char*, int)>("unlinkat");
  return after("unlink", name, realCall(dir, name, flags));
}

extern "C" int fstatat(int dir, const char* name, struct stat* info, int flags) {
  if (int errnum = before("look", name)) return failWith(errnum);
  static auto realCall = real<int (*)(int, const char*, struct stat*, int)>("fstatat");
  return after("look", name, realCall(dir, name, info, flags));
}

extern "C" int statx(int dir, const char* name, int flags, unsigned mask, struct statx* info) {
  // An empty name with AT_EMPTY_PATH looks at a descriptor, not at a name of the folder.
  if (*name != '\0') {
    if (int errnum = before("look", name)) return failWith(errnum);
  }
  static auto realCall = real<int (*)(int, const char*, int, unsigned, struct statx*)>("statx");
  if (*name == '\0') return realCall(dir, name, flags, mask, info);
  return after("look", name, realCall(dir, name, flags, mask, info));
}

extern "C" int openat(int dir, const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list list;
    va_start(list, flags);
    mode = static_cast<mode_t>(va_arg(list, int));
    va_end(list);
  }
  if (int errnum = before("open", name)) return failWith(errnum);
  static auto realCall = real<int (*)(int, const char*, int, ...)>("openat");
  return after("open", name, realCall(dir, name, flags, mode));
}
