// system_folder_linux.cpp - each folder primitive as one system call, relative to the folder's
// handle.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "os/linux/statx_entry.h"
#include "os/system_folder.h"

namespace {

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

// Returns the call's effect from its return value, with errno read right after it.
SystemCall effectOf(int returned) { return SystemCall{returned == 0 ? 0 : errno}; }

}  // namespace

FolderEntry folderEntryOf(const struct statx& info) {
  FolderEntry entry;
  entry.identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
  entry.identity.inode = info.stx_ino;
  if ((info.stx_mask & STATX_BTIME) != 0) {
    entry.identity.bornSeconds = info.stx_btime.tv_sec;
    entry.identity.bornNanoseconds = info.stx_btime.tv_nsec;
  }
  entry.isFolder = S_ISDIR(info.stx_mode);
  entry.isRegularFile = S_ISREG(info.stx_mode);
  entry.isLink = S_ISLNK(info.stx_mode);
  return entry;
}

SystemFolder::SystemFolder(std::string dir)
    : dir_(std::move(dir)), folder_(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (folder_.get() < 0) openFailure_ = SystemCall{errno};
}

Result<Listing> SystemFolder::list() const {
  Result<Listing> result;
  if (folder_.get() < 0) {
    result.err = systemError("open", dir_, openFailure_);
    return result;
  }
  // The stream owns a descriptor of its own; a duplicate of the handle keeps the handle open
  // after closedir, and the listing starts from the beginning however often it is made.
  FileHandle listFd(fcntl(folder_.get(), F_DUPFD_CLOEXEC, 0));
  DIR* stream = listFd.get() < 0 ? nullptr : fdopendir(listFd.get());
  if (stream == nullptr) {
    result.err = systemError("open", dir_, errno);
    return result;
  }
  (void)listFd.release();  // the stream owns it now, and closedir closes it
  rewinddir(stream);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) result.err = systemError("readdir", dir_, errno);
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  closedir(stream);
  if (result.err) return result;
  // Each name looked at, on the threads the run reads on when there are many: the looks are
  // one system call each, and a folder of thousands of jars spends its listing in them.
  std::vector<FolderEntry> entries(names.size());
  std::vector<int> failures(names.size(), 0);
  auto lookAtRange = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      struct statx info {};
      if (statx(folder_.get(), names[i].c_str(), AT_SYMLINK_NOFOLLOW, identityMask, &info) != 0) {
        failures[i] = errno;
      } else {
        entries[i] = folderEntryOf(info);
      }
    }
  };
  constexpr size_t namesPerThread = 512;
  const size_t threads =
      std::min<size_t>(listingThreads_, (names.size() + namesPerThread - 1) / namesPerThread);
  if (threads < 2) {
    lookAtRange(0, names.size());
  } else {
    std::vector<std::thread> lookers;
    const size_t share = (names.size() + threads - 1) / threads;
    try {
      for (size_t from = share; from < names.size(); from += share) {
        lookers.emplace_back(lookAtRange, from, std::min(names.size(), from + share));
      }
    } catch (const std::system_error&) {
      // No room for another thread: the names it would have looked at are looked at below.
    }
    lookAtRange(0, share);
    for (std::thread& looker : lookers) looker.join();
    for (size_t from = share * (lookers.size() + 1); from < names.size(); from += share) {
      lookAtRange(from, std::min(names.size(), from + share));
    }
  }
  // As one look after another in the stream's order: the first failure ends the listing.
  std::vector<std::pair<std::string, FolderEntry>> found;
  found.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (failures[i] == ENOENT) continue;  // removed while we listed: not an entry any more
    if (failures[i] != 0) {
      result.err = systemError("lstat", path(names[i]), failures[i]);
      return result;
    }
    found.emplace_back(std::move(names[i]), entries[i]);
  }
  result.value = sortedListing(std::move(found));
  return result;
}

FolderEntry SystemFolder::look(std::string_view name) const {
  struct statx info {};
  if (statx(folder_.get(), NulTerminated(name).get(), AT_SYMLINK_NOFOLLOW, identityMask, &info) !=
      0) {
    return FolderEntry::failed(errno);
  }
  return folderEntryOf(info);
}

Result<ZipArchive> SystemFolder::openJar(std::string_view name, const std::string& displayPath,
                                         const FolderEntry& expected, JarBuffers& buffers) const {
  if (folder_.get() < 0) return {ZipArchive(), systemError("open", displayPath, openFailure_)};
  // A regular file already looked at is opened without a look of its own; the open refuses a
  // link and the reader any other file than the one expected. A link is followed, looked at,
  // and only a regular file opened.
  if (expected.isRegularFile) {
    return openArchiveOf(folder_.get(), NulTerminated(name).get(), displayPath, expected.identity,
                         &buffers);
  }
  return openArchiveAt(folder_.get(), std::string(name), displayPath, &buffers);
}

LinkText SystemFolder::readLink(std::string_view path) const {
  // A link's text is at most PATH_MAX bytes on Linux; one byte more tells that it was not cut.
  char buffer[PATH_MAX + 1];
  ssize_t length = readlinkat(folder_.get(), NulTerminated(path).get(), buffer, sizeof buffer);
  if (length < 0) return {{}, SystemCall{errno}};
  if (static_cast<size_t>(length) == sizeof buffer) return {{}, SystemCall{ENAMETOOLONG}};
  return {std::string(buffer, static_cast<size_t>(length)), {}};
}

bool SystemFolder::isFolderItself(std::string_view path) const {
  struct statx folder {
  }, other{};
  return statx(folder_.get(), "", AT_EMPTY_PATH, identityMask, &folder) == 0 &&
         statx(folder_.get(), NulTerminated(path).get(), 0, identityMask, &other) == 0 &&
         folderEntryOf(folder).identity == folderEntryOf(other).identity;
}

FileHandle SystemFolder::openRegular(std::string_view name, FileIdentity identity) const {
  // O_NOFOLLOW: a link is never compared; O_NONBLOCK and O_NOCTTY: whatever another program put
  // here meanwhile, opening it neither waits nor takes a terminal.
  FileHandle file(openat(folder_.get(), NulTerminated(name).get(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return file;
  struct statx info {};
  if (statx(file.get(), "", AT_EMPTY_PATH, identityMask, &info) != 0 || !S_ISREG(info.stx_mode) ||
      folderEntryOf(info).identity != identity) {
    return FileHandle();
  }
  return file;
}

bool SystemFolder::sameContents(std::string_view a, FileIdentity identityA, std::string_view b,
                                FileIdentity identityB) const {
  FileHandle fileA = openRegular(a, identityA), fileB = openRegular(b, identityB);
  return fileA.isOpen() && fileB.isOpen() && sameBytes(fileA.get(), fileB.get());
}

SystemCall SystemFolder::renameReplacing(std::string_view oldName, std::string_view newName) {
  return effectOf(renameat(folder_.get(), NulTerminated(oldName).get(), folder_.get(),
                           NulTerminated(newName).get()));
}

SystemCall SystemFolder::renameNoReplace(std::string_view oldName, std::string_view newName) {
  // RENAME_NOREPLACE: the check for an existing target and the rename are one atomic step, so a
  // file that appears in between is never replaced.
  return effectOf(renameat2(folder_.get(), NulTerminated(oldName).get(), folder_.get(),
                            NulTerminated(newName).get(), RENAME_NOREPLACE));
}

SystemCall SystemFolder::exchange(std::string_view oldName, std::string_view newName) {
  return effectOf(renameat2(folder_.get(), NulTerminated(oldName).get(), folder_.get(),
                            NulTerminated(newName).get(), RENAME_EXCHANGE));
}

SystemCall SystemFolder::link(std::string_view oldName, std::string_view newName) {
  // No AT_SYMLINK_FOLLOW: a link in the folder is linked itself, as a rename would move it.
  return effectOf(linkat(folder_.get(), NulTerminated(oldName).get(), folder_.get(),
                         NulTerminated(newName).get(), 0));
}

SystemCall SystemFolder::unlink(std::string_view name) {
  return effectOf(unlinkat(folder_.get(), NulTerminated(name).get(), 0));
}
