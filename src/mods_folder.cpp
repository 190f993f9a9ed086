// mods_folder.cpp - the rules of the run's renames and removals, and ./mods's system calls.
#include "mods_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

bool holdsNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Whether a rename flag failed because the file system or the kernel lacks it, not the call.
bool flagUnsupported(int errnum) { return errnum == EINVAL || errnum == ENOSYS; }

// Whether link(2) failed because the file system has no hard links (link(2): EPERM; some FUSE
// file systems answer EOPNOTSUPP or ENOSYS).
bool linksUnsupported(int errnum) {
  return errnum == EPERM || errnum == EOPNOTSUPP || errnum == ENOSYS;
}

// Returns "CALL ./mods/NAME...: REASON", built in one allocation. A new name can hold a display
// name of megabytes, so its path is made only inside the text, never beside the name.
Error describe(std::string_view call, std::initializer_list<std::string_view> names,
               std::string_view reason) {
  size_t length = call.size() + 2 + reason.size();
  for (std::string_view name : names) length += 1 + modsPrefix.size() + name.size();
  std::string text;
  text.reserve(length);
  text.append(call);
  for (std::string_view name : names) text.append(" ").append(modsPrefix).append(name);
  text.append(": ").append(reason);
  return Error{std::move(text)};
}

// systemError's texts for the folder's names: "CALL ./mods/NAME: <strerror>" and
// "CALL ./mods/OLD ./mods/NEW: <strerror>".
Error nameError(std::string_view call, std::string_view name, int errnum) {
  return describe(call, {name}, std::strerror(errnum));
}
Error namesError(std::string_view call, std::string_view oldName, std::string_view newName,
                 int errnum) {
  return describe(call, {oldName, newName}, std::strerror(errnum));
}

Error fileExists(std::string_view oldName, std::string_view newName) {
  return namesError("rename", oldName, newName, EEXIST);
}

// A name as the system calls take it, ending in a NUL: copied to the stack when it fits a file
// name (NAME_MAX bytes, as every name in a folder does), else to the heap (a longer name, which
// the call then refuses).
class NulTerminated {
 public:
  explicit NulTerminated(std::string_view name) {
    if (name.size() < sizeof short_) {
      std::memcpy(short_, name.data(), name.size());
      short_[name.size()] = '\0';
    } else {
      long_.assign(name);
    }
  }
  NulTerminated(const NulTerminated&) = delete;
  NulTerminated& operator=(const NulTerminated&) = delete;
  const char* get() const { return long_.empty() ? short_ : long_.c_str(); }

 private:
  char short_[NAME_MAX + 1];
  std::string long_;
};

// Closes the descriptor it holds when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) (void)::close(fd_);  // opened only to read: nothing to lose on close
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `size` bytes, fewer only at the end of the file; -1 on failure.
ssize_t readUpTo(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

std::string modPath(std::string_view name) {
  std::string path;
  path.reserve(modsPrefix.size() + name.size());
  path.append(modsPrefix).append(name);
  return path;
}

Error FolderChanges::renameMod(std::string_view oldName, std::string_view newName,
                               FileIdentity read) {
  // A C string would silently cut the name at its NUL and rename to another file.
  if (holdsNul(oldName) || holdsNul(newName)) return namesError("rename", oldName, newName, EINVAL);

  // The file is looked at before it moves. Another file than the one read, put under OLD by
  // another program meanwhile, would be named after a jar it is not, and recorded as a file
  // this run may replace or remove: it is left where it is. Should one come after this look,
  // what is recorded is the file read, which no later check then matches, so the run ends
  // rather than losing anything.
  FolderEntry moving = folder_.look(oldName);
  if (moving.errnum != 0) return nameError("lstat", oldName, moving.errnum);
  if (moving.identity != read) {
    return describe("rename", {oldName, newName}, "file replaced during the run");
  }

  if (oldName == newName) {
    if (int err = folder_.renameReplacing(oldName, newName)) {
      return namesError("rename", oldName, newName, err);
    }
  } else if (auto produced = produced_.find(newName); produced != produced_.end()) {
    if (Error e = replace(oldName, newName, moving, produced->second)) return e;
  } else {
    Error failure;
    if (renameUnlessTaken(oldName, newName, moving, failure)) {
      FolderEntry occupant = folder_.look(newName);
      if (occupant.errnum != 0) return fileExists(oldName, newName);
      if (occupant.identity == moving.identity) {
        // On a case-insensitive file system a name that differs only in letter case is the
        // same file, and so is a hard link: replacing it loses nothing.
        if (int err = folder_.renameReplacing(oldName, newName)) {
          return namesError("rename", oldName, newName, err);
        }
      } else if (moving.isRegularFile && occupant.isRegularFile &&
                 folder_.sameContents(oldName, moving.identity, newName, occupant.identity)) {
        // A jar downloaded again beside its tidied copy: the two hold the same bytes, so
        // replacing the copy loses nothing, and the run goes on.
        if (Error e = replace(oldName, newName, moving, occupant.identity)) return e;
      } else {
        // A file this run has not put there, and may not have read: another mod, maybe.
        return fileExists(oldName, newName);
      }
    } else if (failure) {
      return failure;
    }
  }
  if (oldName != newName) {
    ++renamedCount_;
    if (auto moved = produced_.find(oldName); moved != produced_.end()) produced_.erase(moved);
  }
  produced_.insert_or_assign(std::string(newName), moving.identity);
  return {};
}

Error FolderChanges::refuseTooLongName(std::string_view oldName, FileIdentity read,
                                       std::string_view& reason) {
  // The checks of renameMod, in its order, up to its first system call on NEW.
  if (holdsNul(oldName)) {
    reason = std::strerror(EINVAL);
    return {};
  }
  FolderEntry moving = folder_.look(oldName);
  if (moving.errnum != 0) return nameError("lstat", oldName, moving.errnum);
  reason = moving.identity != read ? "file replaced during the run" : std::strerror(ENAMETOOLONG);
  return {};
}

bool FolderChanges::renameUnlessTaken(std::string_view oldName, std::string_view newName,
                                      const FolderEntry& moving, Error& failure) {
  int err = folder_.renameNoReplace(oldName, newName);
  if (err == 0) return false;
  if (err == EEXIST) return true;
  if (!flagUnsupported(err)) {
    failure = namesError("rename", oldName, newName, err);
    return false;
  }
  // The file system cannot rename without replacing: a hard link fails on a taken name just as
  // atomically, and the old name is then unlinked, while it still holds the jar: a file put
  // there since the link is another program's, and stays.
  err = folder_.link(oldName, newName);
  if (err == EEXIST) return true;
  if (err == 0) {
    if (folder_.look(oldName).identity != moving.identity) return false;
    err = folder_.unlink(oldName);
    if (err == 0) return false;
    // Undo the link, so the jar stays under its old name only.
    if (folder_.look(newName).identity == moving.identity) (void)folder_.unlink(newName);
    failure = nameError("unlink", oldName, err);
    return false;
  }
  if (!linksUnsupported(err)) {
    failure = namesError("link", oldName, newName, err);
    return false;
  }
  // Neither way exists here (some FUSE file systems): the name is checked to be free, then a
  // plain rename moves the jar. A file put under NEW between the two would be replaced; this
  // window is the one such a file system leaves.
  FolderEntry occupant = folder_.look(newName);
  if (occupant.errnum == 0) return true;
  if (occupant.errnum != ENOENT) {
    failure = nameError("lstat", newName, occupant.errnum);
    return false;
  }
  if ((err = folder_.renameReplacing(oldName, newName))) {
    failure = namesError("rename", oldName, newName, err);
  }
  return false;
}

Error FolderChanges::replace(std::string_view oldName, std::string_view newName,
                             const FolderEntry& moving, FileIdentity replaced) {
  int err = folder_.exchange(oldName, newName);
  if (flagUnsupported(err)) {
    // No RENAME_EXCHANGE here: the name is checked to hold the file it should, then replaced
    // with a plain rename. A file put under NEW between the two would be lost; this window is
    // the one such a file system leaves.
    FolderEntry occupant = folder_.look(newName);
    if (occupant.errnum == 0 && occupant.identity != replaced) return fileExists(oldName, newName);
    if (occupant.errnum != 0 && occupant.errnum != ENOENT) {
      return nameError("lstat", newName, occupant.errnum);
    }
    if ((err = folder_.renameReplacing(oldName, newName))) {
      return namesError("rename", oldName, newName, err);
    }
    return {};
  }
  if (err == ENOENT && folder_.look(oldName).errnum == 0) {
    // The file recorded under NEW is gone: the name is free, unless something else came.
    Error failure;
    if (renameUnlessTaken(oldName, newName, moving, failure)) return fileExists(oldName, newName);
    return failure;
  }
  if (err != 0) return namesError("rename", oldName, newName, err);

  // The exchange put the jar under NEW and what NEW held under OLD. That is deleted only when it
  // is the file expected there, and the jar the file that was looked at.
  FolderEntry displaced = folder_.look(oldName), arrived = folder_.look(newName);
  if (displaced.errnum == 0 && displaced.identity == replaced && arrived.errnum == 0 &&
      arrived.identity == moving.identity) {
    if ((err = folder_.unlink(oldName))) return nameError("unlink", oldName, err);
    return {};
  }
  // Another program changed one of the names meanwhile: both go back, and its file is kept.
  if ((err = folder_.exchange(oldName, newName)))
    return namesError("rename", newName, oldName, err);
  return fileExists(oldName, newName);
}

Error FolderChanges::removeMod(std::string_view name) {
  std::string path = modPath(name);
  if (holdsNul(path)) return systemError("remove", path, EINVAL);
  // The check comes just before the unlink: no call deletes a name only while it holds a given
  // file, so a file put there between the two would still go. That window is as short as the
  // system allows.
  FolderEntry entry = folder_.look(name);
  if (entry.errnum != 0) return systemError("remove", path, entry.errnum);
  auto produced = produced_.find(name);
  if (produced == produced_.end() || produced->second != entry.identity) {
    return Error{"remove " + path + ": file replaced during the run"};
  }
  if (int err = folder_.unlink(name)) return systemError("remove", path, err);
  produced_.erase(produced);
  ++removedCount_;
  return {};
}

SystemFolder::SystemFolder(std::string dir) : dir_(std::move(dir)) {
  fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) openErrno_ = errno;
}

SystemFolder::~SystemFolder() {
  if (fd_ >= 0) (void)::close(fd_);  // a folder's descriptor: closing it changes nothing
}

std::string SystemFolder::path(std::string_view name) const {
  std::string path;
  path.reserve(dir_.size() + 1 + name.size());
  path.append(dir_).append("/").append(name);
  return path;
}

Result<std::vector<std::string>> SystemFolder::list() const {
  Result<std::vector<std::string>> result;
  if (fd_ < 0) {
    result.err = systemError("open", dir_, openErrno_);
    return result;
  }
  // The stream owns a descriptor of its own; a duplicate of the handle keeps the handle open
  // after closedir, and the listing starts from the beginning however often it is made.
  int listFd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  DIR* stream = listFd < 0 ? nullptr : fdopendir(listFd);
  if (stream == nullptr) {
    result.err = systemError("open", dir_, errno);
    if (listFd >= 0) (void)::close(listFd);
    return result;
  }
  rewinddir(stream);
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
    if (fstatat(fd_, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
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
  if (fstatat(fd_, NulTerminated(name).get(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return FolderEntry::failed(errno);
  }
  FolderEntry entry;
  entry.identity = {info.st_dev, info.st_ino};
  entry.isFolder = S_ISDIR(info.st_mode);
  entry.isRegularFile = S_ISREG(info.st_mode);
  return entry;
}

int SystemFolder::openRegular(std::string_view name, FileIdentity identity) const {
  // O_NOFOLLOW: a link is never compared; O_NONBLOCK and O_NOCTTY: whatever another program put
  // here meanwhile, opening it neither waits nor takes a terminal.
  int fd = openat(fd_, NulTerminated(name).get(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      FileIdentity{info.st_dev, info.st_ino} != identity) {
    (void)::close(fd);
    return -1;
  }
  return fd;
}

bool SystemFolder::sameContents(std::string_view a, FileIdentity identityA, std::string_view b,
                                FileIdentity identityB) const {
  Descriptor fileA(openRegular(a, identityA)), fileB(openRegular(b, identityB));
  if (fileA.get() < 0 || fileB.get() < 0) return false;
  struct stat infoA {
  }, infoB{};
  if (fstat(fileA.get(), &infoA) != 0 || fstat(fileB.get(), &infoB) != 0) return false;
  if (infoA.st_size != infoB.st_size) return false;
  constexpr size_t chunk = size_t{64} << 10;
  auto bufferA = std::make_unique<char[]>(chunk), bufferB = std::make_unique<char[]>(chunk);
  for (;;) {
    ssize_t gotA = readUpTo(fileA.get(), bufferA.get(), chunk);
    ssize_t gotB = readUpTo(fileB.get(), bufferB.get(), chunk);
    if (gotA < 0 || gotB < 0 || gotA != gotB) return false;
    if (gotA == 0) return true;
    if (std::memcmp(bufferA.get(), bufferB.get(), static_cast<size_t>(gotA)) != 0) return false;
  }
}

int SystemFolder::renameReplacing(std::string_view oldName, std::string_view newName) {
  return renameat(fd_, NulTerminated(oldName).get(), fd_, NulTerminated(newName).get()) == 0
             ? 0
             : errno;
}

int SystemFolder::renameNoReplace(std::string_view oldName, std::string_view newName) {
  // RENAME_NOREPLACE: the check for an existing target and the rename are one atomic step, so a
  // file that appears in between is never replaced.
  return renameat2(fd_, NulTerminated(oldName).get(), fd_, NulTerminated(newName).get(),
                   RENAME_NOREPLACE) == 0
             ? 0
             : errno;
}

int SystemFolder::exchange(std::string_view oldName, std::string_view newName) {
  return renameat2(fd_, NulTerminated(oldName).get(), fd_, NulTerminated(newName).get(),
                   RENAME_EXCHANGE) == 0
             ? 0
             : errno;
}

int SystemFolder::link(std::string_view oldName, std::string_view newName) {
  // No AT_SYMLINK_FOLLOW: a link in the folder is linked itself, as a rename would move it.
  return linkat(fd_, NulTerminated(oldName).get(), fd_, NulTerminated(newName).get(), 0) == 0
             ? 0
             : errno;
}

int SystemFolder::unlink(std::string_view name) {
  return unlinkat(fd_, NulTerminated(name).get(), 0) == 0 ? 0 : errno;
}
