// tinyfloor_tool.cpp - the per-jar limit of a run: open, read, close and rename every jar.
//
// Usage: tinyfloor_tool FOLDER. Lists FOLDER, then for each *.jar, in byte-wise name order, opens
// it, reads it to its end, closes it and renames it within FOLDER. That is the system-call work a
// run cannot avoid for a jar; on tiny jars everything else the tool does is overhead beside it.
// It renames, so run it on a copy.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "floor_common.h"

namespace {

constexpr const char* program = "tinyfloor_tool";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tinyfloor_tool FOLDER\n");
    return 1;
  }
  std::string folder = argv[1];
  std::vector<std::string> names = sortedJarNames(program, folder);

  std::vector<char> buffer(64 * 1024);
  std::string from, to;
  unsigned long long bytes = 0;
  for (const std::string& name : names) {
    from.assign(folder).append("/").append(name);
    int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) dieErrno(program, "open", from);
    for (;;) {
      ssize_t got = read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) dieErrno(program, "read", from);
      bytes += static_cast<unsigned long long>(got);
      // POSIX read(2): on a regular file a short count only happens at the end, so a jar that
      // fits the buffer takes one call, as it would take one pread in the tool.
      if (static_cast<size_t>(got) < buffer.size()) break;
    }
    close(fd);
    // A new name of about the length of a canonical one, in the same folder.
    to.assign(folder).append("/Renamed Mod ").append(name);
    if (rename(from.c_str(), to.c_str()) != 0) dieErrno(program, "rename", from);
  }
  std::fprintf(stderr, "tinyfloor_tool: %zu jars, %llu bytes read\n", names.size(), bytes);
  return 0;
}
