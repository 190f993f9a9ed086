// floor_common.h - what the floor programs share: dying with a message, the sorted jar names.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

[[noreturn]] inline void dieErrno(const char* program, const std::string& operation,
                                  const std::string& path) {
  std::fprintf(stderr, "%s: %s %s: %s\n", program, operation.c_str(), path.c_str(),
               std::strerror(errno));
  std::exit(1);
}

// Returns the names in `folder` that end in ".jar", in byte-wise order, as the tool visits them.
inline std::vector<std::string> sortedJarNames(const char* program, const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) dieErrno(program, "open", folder);
  std::vector<std::string> names;
  while (dirent* item = readdir(dir)) {
    std::string_view name = item->d_name;
    if (name.size() > 4 && name.ends_with(".jar")) names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}
