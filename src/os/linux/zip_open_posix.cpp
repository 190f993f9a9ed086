// zip_open_posix.cpp - opens a jar by its name in a folder descriptor, with the looks that keep the
// open from being anything but a regular file's.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "zip/read_window.h"
#include "zip/zip_reader.h"

Result<ZipArchive> openArchiveAt(int dirFd, const std::string& name, const std::string& displayPath,
                                 JarBuffers* buffers) {
  // Opening is an effect of its own: it releases a writer blocked on a FIFO, and a device's
  // driver sees it. So the entry is looked at first, following links as the open does, and only
  // a regular file is opened.
  struct stat info {};
  if (fstatat(dirFd, name.c_str(), &info, 0) != 0) {
    return {ZipArchive(), systemError("open", displayPath, errno)};
  }
  const FileStatus looked = statusFrom(info);
  if (Error err = refuseIfNotRegular(looked, displayPath)) return {ZipArchive(), err};
  // Should another file take the name between the look and the open, O_NONBLOCK keeps a FIFO
  // from blocking the open and O_NOCTTY keeps a terminal from becoming the process's; the
  // identity check after the open then refuses it.
  const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {ZipArchive(), systemError("open", displayPath, errno)};
  return openArchiveFd(fd, displayPath, &looked.identity, buffers);
}

Result<ZipArchive> openArchiveOf(int dirFd, const char* name, const std::string& displayPath,
                                 const FileIdentity& identity, JarBuffers* buffers) {
  // O_NOFOLLOW: a link put under the name since the look is not followed (ELOOP); O_NONBLOCK and
  // O_NOCTTY as above, for whatever else came there. The reader then compares the file opened.
  const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) {
    return {ZipArchive(), Error{"open " + displayPath + ": file replaced during the run"}};
  }
  if (fd < 0) return {ZipArchive(), systemError("open", displayPath, errno)};
  return openArchiveFd(fd, displayPath, &identity, buffers);
}

Result<ZipArchive> openArchive(const std::string& path, JarBuffers* buffers) {
  return openArchiveAt(AT_FDCWD, path, path, buffers);
}
