// record_files_posix.cpp - the launchers' record files on Linux, each reached through its
// folder's descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_handle.h"
#include "record_files.h"
#include "statx_entry.h"
#include "system_folder.h"

namespace {

// Reaches each record by a bare name relative to a folder descriptor. A read returns the text with
// a stamp taken from the same open file, and the caller hands that stamp back when it wants the
// record replaced. The replacement is written to a temporary file in the same folder and renamed
// over the record only if the stamp still matches. removeRecordFile compares no stamp itself, so
// recordUnchanged has to be asked first. A folder from openIndexFolder stays open until
// closeRecordFolder.
int descriptor(const RecordFolder& folder) { return static_cast<int>(folder.handle); }

// Loops because read may give fewer bytes than asked. Returns false on an error or when the file
// ends before `size` bytes; `text` then keeps its full size with the rest zero.
bool readAll(int fd, std::string& text, size_t size) {
  text.resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, text.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// A write may take only part: of 10 bytes with 4 taken, the next round offers the other 6.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// The size comes from `info` itself, not from the identity, so callers ask statx for STATX_SIZE
// besides identityMask. fileHigh stays 0.
RecordStamp stampOf(const struct statx& info) {
  const FileIdentity identity = folderEntryOf(info).identity;
  RecordStamp stamp;
  stamp.volume = static_cast<uint64_t>(identity.device);
  stamp.fileLow = static_cast<uint64_t>(identity.inode);
  stamp.bornSeconds = identity.bornSeconds;
  stamp.bornNanoseconds = identity.bornNanoseconds;
  stamp.size = static_cast<int64_t>(info.stx_size);
  return stamp;
}

}  // namespace

RecordFolder workingRecordFolder() { return RecordFolder{AT_FDCWD, {}}; }

OpenedIndex openIndexFolder(const SystemFolder& mods) {
  OpenedIndex opened;
  // A negative handle means there is no mods folder open to look in.
  if (mods.handle() < 0) {
    opened.absent = true;
    return opened;
  }
  // Opened through ./mods's own handle, as the jars are: the records of the folder listed.
  const int fd = openat(mods.handle(), ".index", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing name counts as absent; a link or a plain file called .index is reported as a
    // problem.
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
  // AT_FDCWD is negative too, so the working folder is never closed, and a second call does
  // nothing.
  if (folder.handle >= 0) (void)::close(descriptor(folder));
  folder.handle = -1;
}

Result<std::vector<std::string>> listRecordFolder(const RecordFolder& folder) {
  Result<std::vector<std::string>> result;
  // closedir also closes the descriptor its stream was made from, so the stream gets a duplicate
  // and the folder's own handle stays open.
  int listFd = fcntl(descriptor(folder), F_DUPFD_CLOEXEC, 0);
  DIR* stream = listFd < 0 ? nullptr : fdopendir(listFd);
  if (stream == nullptr) {
    result.err = Error{std::strerror(errno)};
    // fdopendir takes the descriptor over only when it succeeds; after a failure it is still ours
    // to close.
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
  FileDescriptor fd(openat(descriptor(folder), name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.fd() < 0) {
    if (errno == ENOENT) {
      read.absent = true;
    } else {
      // ELOOP is what O_NOFOLLOW gives for a link.
      read.problem = errno == ELOOP ? "not a regular file" : std::strerror(errno);
    }
    return read;
  }
  struct statx info {};
  // The empty path with AT_EMPTY_PATH asks about the open file, so the stamp and the bytes belong
  // together even if the name is given to another file meanwhile.
  if (statx(fd.fd(), "", AT_EMPTY_PATH, identityMask | STATX_SIZE, &info) != 0) {
    read.problem = std::strerror(errno);
    return read;
  }
  // A folder or a FIFO can be opened with these flags, so the kind is checked here.
  if (!S_ISREG(info.stx_mode)) {
    read.problem = "not a regular file";
    return read;
  }
  const auto size = static_cast<int64_t>(info.stx_size);
  // Checked before the text is given its room, so the limit also bounds the memory used. With a
  // limit of 1000, 1000 bytes pass and 1001 do not.
  if (size > sizeLimit) {
    read.problem = std::to_string(size) + " bytes (limit " + std::to_string(sizeLimit) + ")";
    return read;
  }
  if (!readAll(fd.fd(), read.text, static_cast<size_t>(size))) {
    read.problem = errno != 0 ? std::strerror(errno) : "the file got shorter";
    return read;
  }
  read.stamp = stampOf(info);
  return read;
}

bool recordUnchanged(const RecordFolder& folder, const std::string& name,
                     const RecordStamp& stamp) {
  // Any failure of statx, a missing name included, counts as changed. A link is looked at itself
  // and so fails the S_ISREG test.
  struct statx info {};
  return statx(descriptor(folder), name.c_str(), AT_SYMLINK_NOFOLLOW, identityMask | STATX_SIZE,
               &info) == 0 &&
         S_ISREG(info.stx_mode) && stampOf(info) == stamp;
}

RecordWrite replaceRecordFile(const RecordFolder& folder, const std::string& name,
                              const std::string& text, const RecordStamp& stamp) {
  RecordWrite done;
  const int dir = descriptor(folder);
  if (!recordUnchanged(folder, name, stamp)) {
    done.changed = true;
    return done;
  }
  // Process 42 writing a.pw.toml uses ".modtidy-42-a.pw.toml.tmp". It lies in the record's folder
  // because a rename cannot cross file systems.
  const std::string temporary = ".modtidy-" + std::to_string(getpid()) + "-" + name + ".tmp";
  struct stat mode {};
  if (fstatat(dir, name.c_str(), &mode, AT_SYMLINK_NOFOLLOW) != 0) {
    done.changed = true;
    return done;
  }
  // Takes the error number as an argument, so that it is read before unlinkat can change errno.
  auto failed = [&](int errnum) {
    (void)unlinkat(dir, temporary.c_str(), 0);
    done.problem = std::strerror(errnum);
    return done;
  };
  struct statx written {};
  {
    // O_EXCL refuses a temporary name already in use instead of writing into that file. The mask
    // keeps the permission bits and drops the file type: 0100644 gives 0644.
    FileDescriptor fd(openat(dir, temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             mode.st_mode & 07777));
    if (fd.fd() < 0) return failed(errno);
    // Flushed before the rename, so that a crash cannot leave an empty record in its place.
    if (!writeAll(fd.fd(), text) || fdatasync(fd.fd()) != 0 ||
        statx(fd.fd(), "", AT_EMPTY_PATH, identityMask | STATX_SIZE, &written) != 0) {
      return failed(errno);
    }
  }
  // Checked again because writing and flushing take time, in which a launcher may have replaced
  // the record.
  if (!recordUnchanged(folder, name, stamp)) {
    (void)unlinkat(dir, temporary.c_str(), 0);
    done.changed = true;
    return done;
  }
  if (renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) return failed(errno);
  // The rename keeps the inode, so the stamp taken under the temporary name holds for the record's
  // name.
  done.written = stampOf(written);
  return done;
}

std::string removeRecordFile(const RecordFolder& folder, const std::string& name) {
  // Flags of 0 remove a file or the link itself, not a link's target, and refuse a folder. A name
  // already gone is returned as an error.
  if (unlinkat(descriptor(folder), name.c_str(), 0) != 0) return std::strerror(errno);
  return {};
}
