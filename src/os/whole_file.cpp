// whole_file.cpp - a whole file read through its handle, the same on every system: readAt's
// calls until the size looked at is read.
#include <cerrno>

#include "base/file_handle.h"

WholeFile readWholeFile(NativeFile file, uint64_t size, uint64_t sizeLimit) {
  WholeFile whole;
  if (size > sizeLimit) {
    whole.problem = std::to_string(size) + " bytes (limit " + std::to_string(sizeLimit) + ")";
    return whole;
  }
  whole.text.resize(static_cast<size_t>(size));
  auto* bytes = reinterpret_cast<unsigned char*>(whole.text.data());
  for (uint64_t done = 0; done < size;) {
    const ReadAt got = readAt(file, bytes + done, static_cast<size_t>(size - done), done);
    if (got.call.errnum == EINTR) continue;  // a signal came first: nothing was read
    if (got.call) {
      whole.problem = systemText(got.call);
    } else if (got.got == 0) {
      // The end of the file before its size: it was cut since it was looked at.
      whole.problem = "the file got shorter";
    } else {
      done += got.got;
      continue;
    }
    whole.text.clear();
    return whole;
  }
  return whole;
}
