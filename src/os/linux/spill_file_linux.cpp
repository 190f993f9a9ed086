// spill_file_linux.cpp - the temporary file on Linux: O_TMPFILE, else a name unlinked at once.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "zip/spill_file.h"

namespace {

std::string temporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && dir[0] == '/') return dir;
  return "/tmp";
}

}  // namespace

Result<FileHandle> openSpillFile() {
  const std::string dir = temporaryFolder();
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  // open(2): EISDIR or EOPNOTSUPP where the kernel or the file system has no O_TMPFILE.
  if (fd < 0 && (errno == EISDIR || errno == EOPNOTSUPP)) {
    std::string name = dir + "/modtidy-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0 && ::unlink(name.c_str()) != 0) {
      const int err = errno;
      (void)::close(fd);
      errno = err;
      fd = -1;
    }
  }
  if (fd < 0) return {FileHandle(), systemError("open a temporary file in", dir, errno)};
  return {FileHandle(fd), {}};
}

SystemCall writeAt(NativeFile file, const unsigned char* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(file, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemCall{errno};
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return {};
}
