// file_handle_posix.cpp - the reader's calls on an open file descriptor: close, pread, fstat.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_handle.h"

// Turns close, pread and fstat on a descriptor into result values that carry errno, so callers
// need not read it themselves.
SystemCall closeFile(NativeFile file) { return SystemCall{::close(file) == 0 ? 0 : errno}; }

ReadAt readAt(NativeFile file, unsigned char* out, size_t size, uint64_t offset) {
  // May return fewer bytes than asked: 100 wanted at offset 950 of a 1,000-byte file gives 50.
  ssize_t n = pread(file, out, size, static_cast<off_t>(offset));
  if (n < 0) return {0, SystemCall{errno}};
  return {static_cast<size_t>(n), {}};
}

FileStatus statusFrom(const struct stat& info) {
  FileStatus status;
  // struct stat has no birth time, so only device and inode are set.
  status.identity.device = info.st_dev;
  status.identity.inode = info.st_ino;
  status.size = static_cast<uint64_t>(info.st_size);
  status.isFolder = S_ISDIR(info.st_mode);
  status.isRegularFile = S_ISREG(info.st_mode);
  return status;
}

FileStatus statusOf(NativeFile file) {
  struct stat info;
  if (fstat(file, &info) != 0) {
    // info is unset after a failed fstat, so none of it is used.
    FileStatus status;
    status.call = SystemCall{errno};
    return status;
  }
  return statusFrom(info);
}
