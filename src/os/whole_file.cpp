// whole_file.cpp - a whole file read through its handle, the same on every system: readAt's
// calls until the size looked at is read, whole or to compare.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/file_handle.h"

namespace {

// What reading up to `size` bytes at `offset` gave: fewer only at the end of the file.
ReadAt readFully(NativeFile file, unsigned char* out, size_t size, uint64_t offset) {
  ReadAt done;
  while (done.got < size) {
    const ReadAt got = readAt(file, out + done.got, size - done.got, offset + done.got);
    if (got.call.errnum == EINTR) continue;  // a signal came first: nothing was read
    if (got.call) return {done.got, got.call};
    if (got.got == 0) break;
    done.got += got.got;
  }
  return done;
}

}  // namespace

WholeFile readWholeFile(NativeFile file, uint64_t size, uint64_t sizeLimit) {
  WholeFile whole;
  if (size > sizeLimit) {
    whole.problem = std::to_string(size) + " bytes (limit " + std::to_string(sizeLimit) + ")";
    return whole;
  }
  whole.text.resize(static_cast<size_t>(size));
  const ReadAt got =
      readFully(file, reinterpret_cast<unsigned char*>(whole.text.data()), whole.text.size(), 0);
  if (got.call) {
    whole.problem = systemText(got.call);
  } else if (got.got < whole.text.size()) {
    // The end of the file before its size: it was cut since it was looked at.
    whole.problem = "the file got shorter";
  } else {
    return whole;
  }
  whole.text.clear();
  return whole;
}

bool sameBytes(NativeFile a, NativeFile b) {
  const FileStatus statusA = statusOf(a), statusB = statusOf(b);
  if (statusA.call || statusB.call || statusA.size != statusB.size) return false;
  constexpr size_t chunk = size_t{64} << 10;
  auto bufferA = std::make_unique<unsigned char[]>(chunk);
  auto bufferB = std::make_unique<unsigned char[]>(chunk);
  for (uint64_t offset = 0; offset < statusA.size;) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(chunk, statusA.size - offset));
    const ReadAt gotA = readFully(a, bufferA.get(), want, offset);
    const ReadAt gotB = readFully(b, bufferB.get(), want, offset);
    if (gotA.call || gotB.call || gotA.got != want || gotB.got != want) return false;
    if (std::memcmp(bufferA.get(), bufferB.get(), want) != 0) return false;
    offset += want;
  }
  return true;
}
