// read_window.cpp - pread through a window that grows ahead of a forward walk.
#include "zip/read_window.h"

#include <algorithm>
#include <cassert>
#include <cerrno>

namespace {

// Reads at least `needed` and at most `size` bytes at `offset`; returns how many it read.
Result<size_t> readAtLeast(const ReadWindow& window, unsigned char* out, size_t needed, size_t size,
                           uint64_t offset) {
  size_t got = 0;
  while (got < needed) {
    ReadAt n = readAt(window.file.get(), out + got, size - got, offset + got);
    if (n.call) {
      if (n.call.errnum == EINTR) continue;
      return {got, systemError("read", window.path, n.call)};
    }
    if (n.got == 0) return {got, Error{"read " + window.path + ": unexpected end of file"}};
    got += n.got;
  }
  return {got, {}};
}

}  // namespace

Error refuseIfNotRegular(const FileStatus& status, const std::string& path) {
  // What reading a folder would say; a FIFO, device or socket could block or never end.
  if (status.isFolder) return systemError("read", path, EISDIR);
  if (!status.isRegularFile) return Error{"open " + path + ": not a regular file"};
  return {};
}

Result<ReadWindow> openReadWindow(NativeFile fd, const std::string& path, JarBuffers& buffers,
                                  const FileIdentity* looked) {
  ReadWindow window;
  window.buffers = &buffers;
  window.file = FileHandle(fd);
  window.path = path;
  FileStatus status = statusOf(fd);
  if (status.call) return {ReadWindow(), systemError("stat", path, status.call)};
  if (Error err = refuseIfNotRegular(status, path)) return {ReadWindow(), err};
  if (looked != nullptr && !status.identity.sameFile(*looked)) {
    return {ReadWindow(), Error{"open " + path + ": file replaced during the run"}};
  }
  window.fileSize = status.size;
  return {std::move(window), {}};
}

Error readExactly(const ReadWindow& window, unsigned char* out, size_t size, uint64_t offset) {
  return readAtLeast(window, out, size, size, offset).err;
}

const unsigned char* bytesInWindow(const ReadWindow& window, uint64_t offset, size_t size) {
  if (offset < window.start) return nullptr;
  const uint64_t at = offset - window.start;
  const size_t length = std::min(window.length, window.bytes.size());  // moved from: 0
  if (at > length || size > length - at) return nullptr;
  return window.bytes.data() + at;
}

Result<const unsigned char*> bytesInWindowOrRead(const ReadWindow& window, unsigned char* out,
                                                 size_t size, uint64_t offset) {
  if (const unsigned char* held = bytesInWindow(window, offset, size)) return {held, {}};
  Error err = readExactly(window, out, size, offset);
  return {out, std::move(err)};
}

// A span that starts inside the window continues a walk forward through the file, so each such
// refill reads twice as far ahead, up to the window's capacity; any other span is read as it is,
// so a walk in another order than the file's never reads more than it uses.
Result<const unsigned char*> readThroughWindow(ReadWindow& window, size_t size, uint64_t offset) {
  if (const unsigned char* held = bytesInWindow(window, offset, size)) return {held, {}};
  if (size > window.bytes.size()) return readIntoScratch(window, size, offset);
  const bool forward = offset >= window.start && offset - window.start <= window.length;
  window.readAhead =
      forward ? std::min(window.bytes.size(), std::max(size, 2 * window.readAhead)) : size;
  const auto length =
      static_cast<size_t>(std::min<uint64_t>(window.readAhead, window.fileSize - offset));
  auto [got, err] = readAtLeast(window, window.bytes.data(), size, std::max(size, length), offset);
  window.start = offset;
  window.length = err ? 0 : got;
  return {window.bytes.data(), std::move(err)};
}

Result<const unsigned char*> readIntoScratch(const ReadWindow& window, size_t size,
                                             uint64_t offset) {
  std::vector<unsigned char>& scratch = window.buffers->scratch;
  // Grown by doubling, so that growth stays rare.
  if (scratch.size() < size) scratch.resize(std::max(size, scratch.size() * 2));
  Error err = readExactly(window, scratch.data(), size, offset);
  return {scratch.data(), std::move(err)};
}

Result<const unsigned char*> readTail(ReadWindow& window, size_t size) {
  const size_t capacity = window.buffers->windowBytes;
  assert(size <= capacity && size <= window.fileSize);
  std::vector<unsigned char>& spare = window.buffers->window;
  if (spare.size() == capacity) {
    window.bytes = std::move(spare);
  } else {
    window.bytes.resize(capacity);
  }
  window.length = 0;
  const uint64_t start = window.fileSize - size;
  if (Error err = readExactly(window, window.bytes.data(), size, start)) return {nullptr, err};
  window.start = start;
  window.length = size;
  return {window.bytes.data(), {}};
}

void returnWindowBuffer(ReadWindow& window) {
  std::vector<unsigned char>& spare = window.buffers->window;
  if (window.bytes.size() == window.buffers->windowBytes && spare.empty()) {
    spare = std::move(window.bytes);
  }
  window.bytes.clear();
  window.length = 0;
}
