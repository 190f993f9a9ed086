// mods_folder.cpp - the rules of the run's renames and removals, and ./mods's system calls.
#include "mods_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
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

std::string modPath(std::string_view name) {
  std::string path;
  path.reserve(modsPrefix.size() + name.size());
  path.append(modsPrefix).append(name);
  return path;
}

Result<Renamed> FolderChanges::renameMod(std::string_view oldName, std::string_view newName,
                                         FileIdentity read, ModKey mod) {
  // A C string would silently cut the name at its NUL and rename to another file.
  if (holdsNul(oldName) || holdsNul(newName)) {
    return {Renamed::moved, namesError("rename", oldName, newName, EINVAL)};
  }

  // The file is looked at before it moves. Another file than the one read, put under OLD by
  // another program meanwhile, would be named after a jar it is not, and recorded as a file
  // this run may replace or remove: it is left where it is. Should one come after this look,
  // what is recorded is the file read, which no later check then matches, so the run ends
  // rather than losing anything.
  FolderEntry moving = folder_.look(oldName);
  if (moving.errnum != 0) return {Renamed::moved, nameError("lstat", oldName, moving.errnum)};
  if (moving.identity != read) {
    return {Renamed::moved, describe("rename", {oldName, newName}, "file replaced during the run")};
  }

  Result<Renamed> result{Renamed::moved, {}};
  if (oldName == newName) {
    if (int err = folder_.renameReplacing(oldName, newName)) {
      result.err = namesError("rename", oldName, newName, err);
    }
  } else if (auto produced = produced_.find(newName); produced != produced_.end()) {
    result = renameOntoProduced(oldName, newName, moving, produced->second, mod);
  } else {
    Error failure;
    if (renameUnlessTaken(oldName, newName, moving, failure)) {
      result = renameOntoTaken(oldName, newName, moving);
    } else {
      result.err = std::move(failure);
    }
  }
  if (result.err || result.value == Renamed::kept) return result;
  if (oldName != newName) {
    ++renamedCount_;
    if (auto moved = produced_.find(oldName); moved != produced_.end()) produced_.erase(moved);
  }
  if (result.value == Renamed::replaced) ++removedCount_;
  produced_.insert_or_assign(std::string(newName),
                             Produced{moving, std::string(mod.loader), std::string(mod.id)});
  return result;
}

Result<Renamed> FolderChanges::renameOntoProduced(std::string_view oldName,
                                                  std::string_view newName,
                                                  const FolderEntry& moving, const Produced& there,
                                                  ModKey mod) {
  // Two jars of one mod for one loader under one name are duplicates, and the later one stays.
  // Any other jar there is a mod of its own (a Forge and a NeoForge build of one mod, two mods
  // of one name): replacing it would lose it. A link is never replaced and never replaces: the
  // file it points to may be the one it would replace.
  if (moving.identity == there.entry.identity) {
    return renameOntoSameFile(oldName, newName, moving,
                              moving.isRegularFile && there.entry.isRegularFile &&
                                  !equalIgnoringAsciiCase(oldName, newName));
  }
  if (moving.isRegularFile && there.entry.isRegularFile && there.loader == mod.loader &&
      there.id == mod.id) {
    auto [went, err] = replace(oldName, newName, moving, there.entry.identity);
    return {went ? Renamed::replaced : Renamed::moved, std::move(err)};
  }
  FolderEntry occupant = folder_.look(newName);
  if (occupant.errnum == 0 && occupant.identity == there.entry.identity) return {Renamed::kept, {}};
  if (occupant.errnum != ENOENT) return {Renamed::moved, fileExists(oldName, newName)};
  // The jar put there is gone meanwhile, and the name is free, unless something else came.
  Error failure;
  if (renameUnlessTaken(oldName, newName, moving, failure)) {
    return {Renamed::moved, fileExists(oldName, newName)};
  }
  return {Renamed::moved, std::move(failure)};
}

Result<Renamed> FolderChanges::renameOntoTaken(std::string_view oldName, std::string_view newName,
                                               const FolderEntry& moving) {
  FolderEntry occupant = folder_.look(newName);
  if (occupant.errnum != 0) return {Renamed::moved, fileExists(oldName, newName)};
  if (occupant.identity == moving.identity) {
    // Two entries of the listing are two names, whatever the file system's letter case.
    return renameOntoSameFile(oldName, newName, moving,
                              moving.isRegularFile && occupant.isRegularFile && listed(newName));
  }
  if (moving.isRegularFile && occupant.isRegularFile &&
      folder_.sameContents(oldName, moving.identity, newName, occupant.identity)) {
    // A jar downloaded again beside its tidied copy: the two hold the same bytes, so replacing
    // the copy loses nothing, and the run goes on.
    auto [went, err] = replace(oldName, newName, moving, occupant.identity);
    return {went ? Renamed::replaced : Renamed::moved, std::move(err)};
  }
  // A file this run has not put there, and may not have read: another mod, maybe.
  return {Renamed::moved, fileExists(oldName, newName)};
}

Result<Renamed> FolderChanges::renameOntoSameFile(std::string_view oldName,
                                                  std::string_view newName,
                                                  const FolderEntry& moving, bool twoNames) {
  if (twoNames) {
    // A hard link: rename(2) between two names of one file does nothing, and the jar would stay
    // loadable under its old name beside its new one. The old name goes, so the file is under
    // the new name alone, as after any rename; nothing else is lost.
    if (folder_.look(oldName).identity != moving.identity) {
      return {Renamed::moved,
              describe("rename", {oldName, newName}, "file replaced during the run")};
    }
    if (int err = folder_.unlink(oldName)) {
      return {Renamed::moved, nameError("unlink", oldName, err)};
    }
    return {Renamed::moved, {}};
  }
  // On a case-insensitive file system a name that differs only in letter case is the same
  // entry: renaming onto it loses nothing, and deleting the other name would delete the jar.
  if (int err = folder_.renameReplacing(oldName, newName)) {
    return {Renamed::moved, namesError("rename", oldName, newName, err)};
  }
  return {Renamed::moved, {}};
}

FolderEntry FolderChanges::expectedAt(std::string_view name, const FolderEntry& listed) const {
  auto produced = produced_.find(name);
  return produced != produced_.end() ? produced->second.entry : listed;
}

bool FolderChanges::listed(std::string_view name) const {
  return listing_ != nullptr &&
         std::binary_search(listing_->begin(), listing_->end(), name, std::less<>());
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

Result<bool> FolderChanges::replace(std::string_view oldName, std::string_view newName,
                                    const FolderEntry& moving, FileIdentity replaced) {
  int err = folder_.exchange(oldName, newName);
  if (flagUnsupported(err)) {
    // No RENAME_EXCHANGE here: the name is checked to hold the file it should, then replaced
    // with a plain rename. A file put under NEW between the two would be lost; this window is
    // the one such a file system leaves.
    FolderEntry occupant = folder_.look(newName);
    if (occupant.errnum == 0 && occupant.identity != replaced) {
      return {false, fileExists(oldName, newName)};
    }
    if (occupant.errnum != 0 && occupant.errnum != ENOENT) {
      return {false, nameError("lstat", newName, occupant.errnum)};
    }
    if ((err = folder_.renameReplacing(oldName, newName))) {
      return {false, namesError("rename", oldName, newName, err)};
    }
    return {occupant.errnum == 0, {}};
  }
  if (err == ENOENT && folder_.look(oldName).errnum == 0) {
    // The file recorded under NEW is gone: the name is free, unless something else came.
    Error failure;
    if (renameUnlessTaken(oldName, newName, moving, failure)) {
      return {false, fileExists(oldName, newName)};
    }
    return {false, std::move(failure)};
  }
  if (err != 0) return {false, namesError("rename", oldName, newName, err)};

  // The exchange put the jar under NEW and what NEW held under OLD. That is deleted only when it
  // is the file expected there, and the jar the file that was looked at.
  FolderEntry displaced = folder_.look(oldName), arrived = folder_.look(newName);
  if (displaced.errnum == 0 && displaced.identity == replaced && arrived.errnum == 0 &&
      arrived.identity == moving.identity) {
    if ((err = folder_.unlink(oldName))) return {false, nameError("unlink", oldName, err)};
    return {true, {}};
  }
  // Another program changed one of the names meanwhile: both go back, and its file is kept.
  if ((err = folder_.exchange(oldName, newName))) {
    return {false, namesError("rename", newName, oldName, err)};
  }
  return {false, fileExists(oldName, newName)};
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
  if (produced == produced_.end() || produced->second.entry.identity != entry.identity) {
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

Result<Listing> SystemFolder::list() const {
  Result<Listing> result;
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
  std::vector<std::pair<std::string, FolderEntry>> found;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) result.err = systemError("readdir", dir_, errno);
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct statx info {};
    if (statx(fd_, entry->d_name, AT_SYMLINK_NOFOLLOW, identityMask, &info) != 0) {
      if (errno == ENOENT) continue;  // removed while we listed: not an entry any more
      result.err = systemError("lstat", path(name), errno);
      break;
    }
    found.emplace_back(name, folderEntryOf(info));
  }
  closedir(stream);
  if (result.err) return result;
  // std::string compares through char_traits<char>, which orders bytes as unsigned char.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  result.value.names.reserve(found.size());
  result.value.entries.reserve(found.size());
  for (auto& [name, entry] : found) {
    result.value.names.push_back(std::move(name));
    result.value.entries.push_back(entry);
  }
  return result;
}

FolderEntry SystemFolder::look(std::string_view name) const {
  struct statx info {};
  if (statx(fd_, NulTerminated(name).get(), AT_SYMLINK_NOFOLLOW, identityMask, &info) != 0) {
    return FolderEntry::failed(errno);
  }
  return folderEntryOf(info);
}

Result<ZipArchive> SystemFolder::openJar(std::string_view name, const std::string& displayPath,
                                         const FolderEntry& expected) const {
  if (fd_ < 0) return {ZipArchive(), systemError("open", displayPath, openErrno_)};
  // A regular file already looked at is opened without a look of its own; the open refuses a
  // link and the reader any other file than the one expected. A link is followed, looked at,
  // and only a regular file opened.
  if (expected.isRegularFile) {
    return openArchiveOf(fd_, NulTerminated(name).get(), displayPath, expected.identity.device,
                         expected.identity.inode);
  }
  return openArchiveAt(fd_, std::string(name), displayPath);
}

int SystemFolder::readLink(std::string_view path, std::string& target) const {
  // A link's text is at most PATH_MAX bytes on Linux; one byte more tells that it was not cut.
  char buffer[PATH_MAX + 1];
  ssize_t length = readlinkat(fd_, NulTerminated(path).get(), buffer, sizeof buffer);
  if (length < 0) return errno;
  if (static_cast<size_t>(length) == sizeof buffer) return ENAMETOOLONG;
  target.assign(buffer, static_cast<size_t>(length));
  return 0;
}

bool SystemFolder::isFolderItself(std::string_view path) const {
  struct statx folder {
  }, other{};
  return statx(fd_, "", AT_EMPTY_PATH, identityMask, &folder) == 0 &&
         statx(fd_, NulTerminated(path).get(), 0, identityMask, &other) == 0 &&
         folderEntryOf(folder).identity == folderEntryOf(other).identity;
}

int SystemFolder::openRegular(std::string_view name, FileIdentity identity) const {
  // O_NOFOLLOW: a link is never compared; O_NONBLOCK and O_NOCTTY: whatever another program put
  // here meanwhile, opening it neither waits nor takes a terminal.
  int fd = openat(fd_, NulTerminated(name).get(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct statx info {};
  if (statx(fd, "", AT_EMPTY_PATH, identityMask, &info) != 0 || !S_ISREG(info.stx_mode) ||
      folderEntryOf(info).identity != identity) {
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
