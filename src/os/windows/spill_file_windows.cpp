// spill_file_windows.cpp - the temporary file on Windows: GetTempPathW's folder, deleted on close.
#include <windows.h>

#include <algorithm>
#include <string>

#include "os/windows/win32_error.h"
#include "text/wtf8.h"
#include "zip/spill_file.h"

Result<FileHandle> openSpillFile() {
  wchar_t dir[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, dir);
  if (length == 0 || length > MAX_PATH) {
    return {FileHandle(), systemError("open a temporary file in", "%TEMP%", lastWin32Failure())};
  }
  // MSDN GetTempFileNameW: with uUnique 0 it makes the file, under a name no other file has.
  wchar_t name[MAX_PATH + 1];
  if (GetTempFileNameW(dir, L"mtd", 0, name) == 0) {
    return {FileHandle(),
            systemError("open a temporary file in", wtf8FromUtf16(dir), lastWin32Failure())};
  }
  HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const SystemCall call = lastWin32Failure();
    (void)DeleteFileW(name);
    return {FileHandle(), systemError("open a temporary file in", wtf8FromUtf16(dir), call)};
  }
  return {FileHandle(file), {}};
}

SystemCall writeAt(NativeFile file, const unsigned char* data, size_t size, uint64_t offset) {
  while (size > 0) {
    // MSDN WriteFile: the OVERLAPPED's offsets say where a write on a synchronous handle goes.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD wrote = 0;
    const auto asked = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!WriteFile(file, data, asked, &wrote, &at)) return lastWin32Failure();
    data += wrote;
    size -= wrote;
    offset += wrote;
  }
  return {};
}
