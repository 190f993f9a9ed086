// zip_open_windows.cpp - opens a jar by its path with CreateFileW, for reading only.
#include <windows.h>

#include "os/windows/folder_handle_windows.h"
#include "os/windows/win32_error.h"
#include "zip/zip_reader.h"

Result<ZipArchive> openArchive(const std::string& path, JarBuffers* buffers) {
  WidePath full = fullLongPath(path);
  if (full.call) return {ZipArchive(), systemError("open", path, full.call)};
  // Every share mode: reading a jar never keeps another program from writing, renaming or
  // deleting it. FILE_FLAG_BACKUP_SEMANTICS opens a folder too, which the reader then refuses
  // as reading one does on Linux ("read PATH: Is a directory").
  HANDLE file = CreateFileW(full.path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return {ZipArchive(), systemError("open", path, lastWin32Failure())};
  }
  return openArchiveFd(file, path, nullptr, buffers);
}
