// record_files_linux.cpp - the launchers' record files on Linux, each reached through its
// folder's descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/file_handle.h"
#include "os/linux/statx_entry.h"
#include "os/system_folder.h"
#include "records/record_files.h"

namespace {

int descriptor(const RecordFolder& folder) { return static_cast<int>(folder.handle); }

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// The stamp of what statx found: the identity the folder's look gives (folderEntryOf), with its
// birth time, and the size and times.
RecordStamp stampOf(const struct statx& info) {
  RecordStamp stamp;
  stamp.identity = folderEntryOf(info).identity;
  stamp.size = static_cast<int64_t>(info.stx_size);
  stamp.modifiedSeconds = info.stx_mtime.tv_sec;
  stamp.modifiedNanoseconds = info.stx_mtime.tv_nsec;
  stamp.changedSeconds = info.stx_ctime.tv_sec;
  stamp.changedNanoseconds = info.stx_ctime.tv_nsec;
  return stamp;
}

// What statx(2) is asked for, for stampOf.
constexpr unsigned stampMask = identityMask | STATX_SIZE | STATX_MTIME | STATX_CTIME;

uint64_t randomBits() {
  uint64_t bits = 0;
  // getrandom(2) of 8 bytes from the urandom source is never cut short once it is ready; should
  // it fail, the bits of the clock and the process still make a name no other run is likely to
  // take, and O_EXCL refuses one that is taken.
  if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    struct timespec now {};
    (void)clock_gettime(CLOCK_REALTIME, &now);
    bits = (static_cast<uint64_t>(now.tv_sec) << 30) ^ static_cast<uint64_t>(now.tv_nsec) ^
           (static_cast<uint64_t>(getpid()) << 40);
  }
  return bits;
}

}  // namespace

RecordFolder workingRecordFolder() { return RecordFolder{AT_FDCWD, {}}; }

OpenedIndex openIndexFolder(const SystemFolder& mods) {
  OpenedIndex opened;
  if (mods.handle() < 0) {
    opened.absent = true;
    return opened;
  }
  // Opened through ./mods's own handle, as the jars are: the records of the folder listed.
  const int fd = openat(mods.handle(), ".index", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      opened.absent = true;
    } else {
      opened.problem = std::strerror(errno);
    }
    return opened;
  }
  opened.folder.handle = fd;
  return opened;
}

void closeRecordFolder(RecordFolder& folder) {
  if (folder.handle >= 0) (void)::close(descriptor(folder));
  folder.handle = -1;
}

Result<std::vector<std::string>> listRecordFolder(const RecordFolder& folder) {
  Result<std::vector<std::string>> result;
  // A description of its own, listed from its start: a duplicate of the folder's descriptor
  // would share its place with every other listing of the folder.
  int listFd = openat(descriptor(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* stream = listFd < 0 ? nullptr : fdopendir(listFd);
  if (stream == nullptr) {
    result.err = Error{std::strerror(errno)};
    if (listFd >= 0) (void)::close(listFd);
    return result;
  }
  while (const dirent* entry = readdir(stream)) result.value.emplace_back(entry->d_name);
  closedir(stream);
  return result;
}

RecordRead readRecordFile(const RecordFolder& folder, const std::string& name, int64_t sizeLimit) {
  RecordRead read;
  // O_NOFOLLOW: a link is not a launcher's record, and rewriting it would put a file in its
  // place; O_NONBLOCK: whatever else stands there, opening it does not wait.
  FileHandle fd(openat(descriptor(folder), name.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      read.absent = true;
    } else {
      read.problem = errno == ELOOP ? "not a regular file" : std::strerror(errno);
    }
    return read;
  }
  struct statx info {};
  if (statx(fd.get(), "", AT_EMPTY_PATH, stampMask, &info) != 0) {
    read.problem = std::strerror(errno);
    return read;
  }
  if (!S_ISREG(info.stx_mode)) {
    read.problem = "not a regular file";
    return read;
  }
  WholeFile whole = readWholeFile(fd.get(), info.stx_size, static_cast<uint64_t>(sizeLimit));
  if (!whole.problem.empty()) {
    read.problem = std::move(whole.problem);
    return read;
  }
  read.text = std::move(whole.text);
  read.stamp = stampOf(info);
  return read;
}

bool recordUnchanged(const RecordFolder& folder, const std::string& name,
                     const RecordStamp& stamp) {
  struct statx info {};
  return statx(descriptor(folder), name.c_str(), AT_SYMLINK_NOFOLLOW, stampMask, &info) == 0 &&
         S_ISREG(info.stx_mode) && stampOf(info) == stamp;
}

RecordWrite stageRecordFile(const RecordFolder& folder, const std::string& name,
                            const std::string& text, const RecordStamp& stamp,
                            StagedRecordFile& staged) {
  RecordWrite done;
  const int dir = descriptor(folder);
  struct statx record {};
  if (statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, stampMask | STATX_MODE | STATX_UID | STATX_GID,
            &record) != 0 ||
      !S_ISREG(record.stx_mode) || stampOf(record) != stamp) {
    done.changed = true;
    return done;
  }
  // O_EXCL: a name another program holds is never written through; a taken name (a leftover
  // of a stopped run, or another run's) gives way to another.
  std::string temporary;
  FileHandle fd(-1);
  for (int attempt = 0; attempt < 4 && fd.get() < 0; ++attempt) {
    temporary = recordTemporaryName(randomBits());
    fd = FileHandle(
        openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0 && errno != EEXIST) break;
  }
  if (fd.get() < 0) {
    done.problem = std::strerror(errno);  // nothing was made: nothing to delete
    return done;
  }
  // From here the temporary name holds the file this run made, and only it is deleted.
  auto failed = [&](int errnum) {
    (void)unlinkat(dir, temporary.c_str(), 0);
    done.problem = std::strerror(errnum);
    return done;
  };
  // The record's owner and group where the run may give them (root; a refusal, as from a
  // root-squashing NFS server, leaves the run's own), then its mode exactly: the file was made
  // through the umask, and fchown clears the set-user-ID and set-group-ID bits.
  if (geteuid() == 0 && fchown(fd.get(), record.stx_uid, record.stx_gid) != 0) {
    // the run's own owner stays: the record is still written
  }
  if (fchmod(fd.get(), record.stx_mode & 07777) != 0) return failed(errno);
  if (!writeAll(fd.get(), text)) return failed(errno);
  staged.handle = fd.release();
  staged.temporary = std::move(temporary);
  return done;
}

RecordWrite commitRecordFile(const RecordFolder& folder, const std::string& name,
                             const RecordStamp& stamp, StagedRecordFile& staged) {
  RecordWrite done;
  const int dir = descriptor(folder);
  FileHandle fd(static_cast<int>(staged.handle));
  const std::string temporary = std::move(staged.temporary);
  staged = {};
  auto failed = [&](int errnum) {
    (void)unlinkat(dir, temporary.c_str(), 0);
    done.problem = std::strerror(errnum);
    return done;
  };
  // Flushed before the rename, so that a crash cannot leave an empty record in its place.
  if (fdatasync(fd.get()) != 0) return failed(errno);
  if (!recordUnchanged(folder, name, stamp)) {
    (void)unlinkat(dir, temporary.c_str(), 0);
    done.changed = true;
    return done;
  }
  if (renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) return failed(errno);
  // Looked at after the rename, which sets the change time; a stamp that cannot be read
  // matches nothing, and the record is left as it is at its next change.
  struct statx written {};
  if (statx(fd.get(), "", AT_EMPTY_PATH, stampMask, &written) == 0) done.written = stampOf(written);
  return done;
}

void dropRecordFile(const RecordFolder& folder, StagedRecordFile& staged) {
  if (staged.handle >= 0) (void)::close(static_cast<int>(staged.handle));
  if (!staged.temporary.empty()) (void)unlinkat(descriptor(folder), staged.temporary.c_str(), 0);
  staged = {};
}

std::vector<LeftoverTemporary> clearLeftoverTemporaries(const RecordFolder& folder, bool remove) {
  std::vector<LeftoverTemporary> left;
  auto [names, err] = listRecordFolder(folder);
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    struct stat info {};
    if (!isRecordTemporaryName(name) ||
        fstatat(descriptor(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
      continue;
    }
    LeftoverTemporary found{std::move(name), {}};
    // unlinkat(2) deletes the name itself, never what a link there points to.
    if (remove && unlinkat(descriptor(folder), found.name.c_str(), 0) != 0) {
      found.problem = std::strerror(errno);
    }
    left.push_back(std::move(found));
  }
  return left;
}

std::string removeRecordFile(const RecordFolder& folder, const std::string& name) {
  if (unlinkat(descriptor(folder), name.c_str(), 0) != 0) return std::strerror(errno);
  return {};
}
