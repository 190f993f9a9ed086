// mods_folder.cpp - lists, renames and removes files in ./mods with the system's own calls.
#include "mods_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

bool holdsNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool sameFile(const std::string& a, const std::string& b) {
  struct stat statA {
  }, statB{};
  return lstat(a.c_str(), &statA) == 0 && lstat(b.c_str(), &statB) == 0 &&
         statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
}

// renameat2 with RENAME_NOREPLACE: the check for an existing target and the rename are one
// atomic step, so a file that appears in between is never replaced.
int renameNoReplace(const char* from, const char* to) {
  return static_cast<int>(
      syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, unsigned{RENAME_NOREPLACE}));
}

}  // namespace

std::string modPath(std::string_view name) {
  std::string path;
  path.reserve(modsPrefix.size() + name.size());
  path.append(modsPrefix).append(name);
  return path;
}

Result<std::vector<std::string>> listFolder(std::string_view dir) {
  std::string dirPath(dir);
  Result<std::vector<std::string>> result;
  DIR* stream = opendir(dirPath.c_str());
  if (stream == nullptr) {
    result.err = systemError("open", dirPath, errno);
    return result;
  }
  int dirFd = dirfd(stream);
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) result.err = systemError("readdir", dirPath, errno);
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed while we listed: not an entry any more
      result.err = systemError("lstat", dirPath + "/" + std::string(name), errno);
      break;
    }
    result.value.emplace_back(name);
  }
  closedir(stream);
  if (result.err) {
    result.value.clear();
    return result;
  }
  // std::string compares through char_traits<char>, which orders bytes as unsigned char.
  std::sort(result.value.begin(), result.value.end());
  return result;
}

Error renameMod(std::string_view oldName, std::string_view newName, bool mayReplace) {
  std::string from = modPath(oldName), to = modPath(newName);
  // A C string would silently cut the name at its NUL and rename to another file.
  if (holdsNul(from) || holdsNul(to)) return systemError("rename", from, to, EINVAL);

  auto plainRename = [&]() -> Error {
    if (rename(from.c_str(), to.c_str()) != 0) return systemError("rename", from, to, errno);
    return {};
  };
  if (mayReplace || oldName == newName) return plainRename();
  if (renameNoReplace(from.c_str(), to.c_str()) == 0) return {};
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // The file system cannot rename without replacing: a hard link fails on an existing name
    // just as atomically.
    if (link(from.c_str(), to.c_str()) == 0) {
      if (unlink(from.c_str()) == 0) return {};
      int unlinkErr = errno;
      (void)unlink(to.c_str());  // undo the link: the jar stays under its old name only
      return systemError("rename", from, to, unlinkErr);
    }
    err = errno;
  }
  // On a case-insensitive file system a name that differs only in letter case is the same file.
  if (err == EEXIST && sameFile(from, to)) return plainRename();
  return systemError("rename", from, to, err);
}

Error removeMod(std::string_view name) {
  std::string path = modPath(name);
  if (holdsNul(path)) return systemError("remove", path, EINVAL);
  if (remove(path.c_str()) != 0) return systemError("remove", path, errno);
  return {};
}
