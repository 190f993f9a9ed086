// floor_common.h - what the floor programs share: dying with a message, the sorted folder names.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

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

// Returns the names of the entries of `folder` but "." and "..", in byte-wise order, as the tool
// visits them. With `lstatEach`, looks at each entry without following links, as the tool does.
inline std::vector<std::string> sortedNames(const char* program, const std::string& folder,
                                            bool lstatEach) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) dieErrno(program, "open", folder);
  std::vector<std::string> names;
  while (dirent* item = readdir(dir)) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    if (lstatEach && fstatat(dirfd(dir), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      dieErrno(program, "lstat", folder + "/" + item->d_name);
    }
    names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the names in `folder` that end in ".jar", in byte-wise order.
inline std::vector<std::string> sortedJarNames(const char* program, const std::string& folder) {
  std::vector<std::string> names = sortedNames(program, folder, false);
  std::erase_if(names, [](std::string_view name) { return !name.ends_with(".jar"); });
  return names;
}
