// mods_folder.cpp - the rules of the run's renames and removals, and ./mods's system calls.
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

}  // namespace

std::string modPath(std::string_view name) {
  std::string path;
  path.reserve(modsPrefix.size() + name.size());
  path.append(modsPrefix).append(name);
  return path;
}

Error FolderChanges::renameMod(std::string_view oldName, std::string_view newName) {
  std::string from = modPath(oldName), to = modPath(newName);
  // A C string would silently cut the name at its NUL and rename to another file.
  if (holdsNul(from) || holdsNul(to)) return systemError("rename", from, to, EINVAL);

  int err = 0;
  if (produced_.contains(std::string(newName)) || oldName == newName) {
    err = folder_.renameReplacing(oldName, newName);
  } else {
    err = folder_.renameNoReplace(oldName, newName);
    // On a case-insensitive file system a name that differs only in letter case is the same
    // file, and so is a hard link: replacing it loses nothing.
    if (err == EEXIST && sameFile(oldName, newName))
      err = folder_.renameReplacing(oldName, newName);
  }
  if (err != 0) return systemError("rename", from, to, err);
  if (oldName != newName) ++renamedCount_;
  produced_.emplace(newName);
  return {};
}

Error FolderChanges::removeMod(std::string_view name) {
  std::string path = modPath(name);
  if (holdsNul(path)) return systemError("remove", path, EINVAL);
  if (int err = folder_.remove(name)) return systemError("remove", path, err);
  ++removedCount_;
  return {};
}

bool FolderChanges::sameFile(std::string_view a, std::string_view b) const {
  FolderEntry entryA = folder_.look(a), entryB = folder_.look(b);
  return entryA.errnum == 0 && entryB.errnum == 0 && entryA.identity == entryB.identity;
}

SystemFolder::SystemFolder(std::string dir) : dir_(std::move(dir)) {}

std::string SystemFolder::path(std::string_view name) const {
  std::string path;
  path.reserve(dir_.size() + 1 + name.size());
  path.append(dir_).append("/").append(name);
  return path;
}

Result<std::vector<std::string>> SystemFolder::list() const {
  Result<std::vector<std::string>> result;
  DIR* stream = opendir(dir_.c_str());
  if (stream == nullptr) {
    result.err = systemError("open", dir_, errno);
    return result;
  }
  int dirFd = dirfd(stream);
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) result.err = systemError("readdir", dir_, errno);
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed while we listed: not an entry any more
      result.err = systemError("lstat", path(name), errno);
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

FolderEntry SystemFolder::look(std::string_view name) const {
  struct stat info {};
  if (lstat(path(name).c_str(), &info) != 0) return FolderEntry::failed(errno);
  FolderEntry entry;
  entry.identity = {info.st_dev, info.st_ino};
  entry.isFolder = S_ISDIR(info.st_mode);
  return entry;
}

int SystemFolder::renameReplacing(std::string_view oldName, std::string_view newName) {
  return rename(path(oldName).c_str(), path(newName).c_str()) == 0 ? 0 : errno;
}

int SystemFolder::renameNoReplace(std::string_view oldName, std::string_view newName) {
  std::string from = path(oldName), to = path(newName);
  // renameat2 with RENAME_NOREPLACE: the check for an existing target and the rename are one
  // atomic step, so a file that appears in between is never replaced.
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
              unsigned{RENAME_NOREPLACE}) == 0) {
    return 0;
  }
  int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // The file system cannot rename without replacing: a hard link fails on an existing name just
  // as atomically.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  if (unlink(from.c_str()) == 0) return 0;
  err = errno;
  (void)unlink(to.c_str());  // undo the link: the jar stays under its old name only
  return err;
}

int SystemFolder::remove(std::string_view name) {
  return std::remove(path(name).c_str()) == 0 ? 0 : errno;
}
