// file_handle_windows.cpp - the reader's calls on an open HANDLE: CloseHandle, ReadFile at an
// offset, and what GetFileInformationByHandleEx says the file is.
#include <windows.h>

#include <algorithm>

#include "base/file_handle.h"
#include "os/windows/file_identity_windows.h"
#include "os/windows/win32_error.h"

SystemCall closeFile(NativeFile file) {
  return CloseHandle(file) ? SystemCall{} : lastWin32Failure();
}

ReadAt readAt(NativeFile file, unsigned char* out, size_t size, uint64_t offset) {
  // MSDN ReadFile: on a handle opened without FILE_FLAG_OVERLAPPED, the OVERLAPPED's Offset and
  // OffsetHigh say where the read starts, and the call returns when it is done; the file
  // position it also moves is one the reader never uses. One call reads at most 4 GiB - 1.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const auto asked = static_cast<DWORD>(std::min<size_t>(size, 0xFFFFFFFFu));
  if (!ReadFile(file, out, asked, &got, &at)) {
    // A read that starts at or past the end of the file answers ERROR_HANDLE_EOF: 0 bytes, as
    // pread gives there.
    if (GetLastError() == ERROR_HANDLE_EOF) return {0, {}};
    return {0, lastWin32Failure()};
  }
  return {got, {}};
}

FileStatus statusOf(NativeFile file) {
  FileStatus status;
  const HandleKind kind = kindOfHandle(file);
  if (kind.call) {
    status.call = kind.call;
    return status;
  }
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
    status.call = lastWin32Failure();
    return status;
  }
  if (SystemCall call = identityOfHandle(file, status.identity, false)) {
    status.call = call;
    return status;
  }
  status.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  status.isFolder = standard.Directory != 0;
  status.isRegularFile = kind.kind == FileKind::regular;
  return status;
}
