// record_files_windows.cpp - the launchers' record files on Windows, each reached by its path
// under the working folder, the folder of ./mods/.index held open so that it stays in place.
// rand_s, the CRT's call of the system's generator (RtlGenRandom), declared only when asked for
// before any header takes stdlib.h.
#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>

#include "os/system_folder.h"
#include "os/windows/folder_open_windows.h"
#include "os/windows/win32_error.h"
#include "records/record_files.h"
#include "text/wtf8.h"

namespace {

// The system's own text for Win32 error `code`, as UTF-8 (FormatMessageW).
std::string systemText(DWORD code) { return ::systemText(win32Failure(code)); }

bool isAbsent(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Owns a HANDLE from CreateFileW and closes it when it goes.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { close(); }
  HANDLE get() const { return handle_; }
  void reset(HANDLE handle) {
    close();
    handle_ = handle;
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Gives up the handle without closing it.
  HANDLE release() {
    HANDLE held = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return held;
  }
  void close() {
    if (valid()) (void)CloseHandle(handle_);  // a failed close loses nothing: writes are flushed
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// The full path of NAME in `folder`, with the "\\?\" prefix when it is MAX_PATH or longer, so
// that a working folder entered through a long path reaches its records too.
std::wstring pathOf(const RecordFolder& folder, const std::string& name) {
  std::wstring relative = utf16FromWtf8(folder.path);
  if (!relative.empty()) relative += L'\\';
  relative += utf16FromWtf8(name);
  const DWORD room = GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
  if (room == 0) return relative;
  std::wstring full(room, L'\0');
  full.resize(GetFullPathNameW(relative.c_str(), room, full.data(), nullptr));
  if (full.size() < MAX_PATH || full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A time in 100 ns units as seconds and nanoseconds.
void splitTime(uint64_t time, int64_t& seconds, uint32_t& nanoseconds) {
  seconds = static_cast<int64_t>(time / 10'000'000);
  nanoseconds = static_cast<uint32_t>(time % 10'000'000 * 100);
}

uint64_t randomBits() {
  unsigned high = 0, low = 0;
  // rand_s fails only without the system's generator; the clock and the process then still make
  // a name no other run is likely to take, and CREATE_NEW refuses one that is taken.
  if (rand_s(&high) != 0 || rand_s(&low) != 0) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    high = now.dwHighDateTime ^ GetCurrentProcessId();
    low = now.dwLowDateTime;
  }
  return (uint64_t{high} << 32) | low;
}

// What a handle holds: the kind of file and its stamp.
struct Looked {
  bool ok = false;
  bool regular = false;  // neither a folder nor a link (a reparse point)
  RecordStamp stamp;
};

Looked lookAt(HANDLE handle) {
  Looked looked;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return looked;
  looked.ok = true;
  looked.regular =
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      GetFileType(handle) == FILE_TYPE_DISK;
  // The volume serial number and the 128-bit file id (FileIdInfo) where the file system gives
  // them (ReFS ids do not fit 64 bits); the 64-bit index otherwise.
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    looked.stamp.volume = id.VolumeSerialNumber;
    uint64_t high = 0, low = 0;
    static_assert(sizeof id.FileId.Identifier == 16);
    memcpy(&low, id.FileId.Identifier, 8);
    memcpy(&high, id.FileId.Identifier + 8, 8);
    looked.stamp.fileHigh = high;
    looked.stamp.fileLow = low;
  } else {
    looked.stamp.volume = info.dwVolumeSerialNumber;
    looked.stamp.fileLow = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  }
  // The creation time tells apart a file deleted and made again under the same id.
  const uint64_t created =
      (uint64_t{info.ftCreationTime.dwHighDateTime} << 32) | info.ftCreationTime.dwLowDateTime;
  splitTime(created, looked.stamp.bornSeconds, looked.stamp.bornNanoseconds);
  looked.stamp.size = (int64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  // The last write and the last change of the file's metadata: a launcher that saves the
  // record in place at the same size changes nothing else.
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    looked.ok = false;
    return looked;
  }
  splitTime(static_cast<uint64_t>(basic.LastWriteTime.QuadPart), looked.stamp.modifiedSeconds,
            looked.stamp.modifiedNanoseconds);
  splitTime(static_cast<uint64_t>(basic.ChangeTime.QuadPart), looked.stamp.changedSeconds,
            looked.stamp.changedNanoseconds);
  return looked;
}

// Opens the name itself, not what a link (a reparse point) points to: a link is not a
// launcher's record, and writing over it would put a file in its place. Every sharing is
// allowed, so that a launcher reading the record meanwhile is not refused.
HANDLE openNoFollow(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Whether the folder open at `index` is the entry .index of the mods folder open at `mods`, not
// the folder a link that Wine shows as its target (a Linux symbolic link, which has no reparse
// point) led to: its final path is the mods folder's, then ".index".
bool isIndexItself(HANDLE index, HANDLE mods) {
  return isOwnEntry(index, folderFinalPath(mods), ".index");
}

}  // namespace

RecordFolder workingRecordFolder() { return RecordFolder{-1, {}}; }

OpenedIndex openIndexFolder(const SystemFolder& mods) {
  OpenedIndex opened;
  // Without FILE_SHARE_DELETE, so that no other program renames or deletes the folder while it
  // is held: its records are then opened by its path, which keeps naming this folder.
  const std::wstring path = pathOf(RecordFolder{}, "mods\\.index");
  HANDLE handle = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (isAbsent(code)) {
      opened.absent = true;
    } else {
      opened.problem = systemText(code);
    }
    return opened;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    opened.problem = systemText(GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
             (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
             !isIndexItself(handle, mods.handle())) {
    // A file, or a link to a folder elsewhere (as Linux's O_NOFOLLOW refuses one).
    opened.problem = systemText(ERROR_DIRECTORY);
  }
  if (!opened.problem.empty()) {
    (void)CloseHandle(handle);
    return opened;
  }
  opened.folder.handle = reinterpret_cast<intptr_t>(handle);
  opened.folder.path = "mods\\.index";
  return opened;
}

void closeRecordFolder(RecordFolder& folder) {
  if (folder.handle != -1) (void)CloseHandle(reinterpret_cast<HANDLE>(folder.handle));
  folder.handle = -1;
}

Result<std::vector<std::string>> listRecordFolder(const RecordFolder& folder) {
  Result<std::vector<std::string>> result;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(pathOf(folder, "*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) result.err = Error{systemText(code)};
    return result;
  }
  do {
    result.value.push_back(wtf8FromUtf16(found.cFileName));
  } while (FindNextFileW(search, &found));
  const DWORD code = GetLastError();
  (void)FindClose(search);
  if (code != ERROR_NO_MORE_FILES) result.err = Error{systemText(code)};
  return result;
}

RecordRead readRecordFile(const RecordFolder& folder, const std::string& name, int64_t sizeLimit) {
  RecordRead read;
  OwnedHandle file(openNoFollow(pathOf(folder, name), GENERIC_READ));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    if (isAbsent(code)) {
      read.absent = true;
    } else {
      read.problem = systemText(code);
    }
    return read;
  }
  const Looked looked = lookAt(file.get());
  if (!looked.ok) {
    read.problem = systemText(GetLastError());
    return read;
  }
  if (!looked.regular) {
    read.problem = "not a regular file";
    return read;
  }
  const int64_t size = looked.stamp.size;
  if (size > sizeLimit) {
    read.problem = std::to_string(size) + " bytes (limit " + std::to_string(sizeLimit) + ")";
    return read;
  }
  read.text.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < read.text.size()) {
    DWORD got = 0;
    if (!ReadFile(file.get(), read.text.data() + done, static_cast<DWORD>(read.text.size() - done),
                  &got, nullptr)) {
      read.problem = systemText(GetLastError());
      return read;
    }
    if (got == 0) {
      read.problem = "the file got shorter";
      return read;
    }
    done += got;
  }
  read.stamp = looked.stamp;
  return read;
}

bool recordUnchanged(const RecordFolder& folder, const std::string& name,
                     const RecordStamp& stamp) {
  OwnedHandle file(openNoFollow(pathOf(folder, name), FILE_READ_ATTRIBUTES));
  if (!file.valid()) return false;
  const Looked looked = lookAt(file.get());
  return looked.ok && looked.regular && looked.stamp == stamp;
}

RecordWrite replaceRecordFile(const RecordFolder& folder, const std::string& name,
                              const std::string& text, const RecordStamp& stamp) {
  StagedRecordFile staged;
  RecordWrite done = stageRecordFile(folder, name, text, stamp, staged);
  if (done.changed || !done.problem.empty()) return done;
  return commitRecordFile(folder, name, stamp, staged);
}

RecordWrite stageRecordFile(const RecordFolder& folder, const std::string& name,
                            const std::string& text, const RecordStamp& stamp,
                            StagedRecordFile& staged) {
  RecordWrite done;
  const std::wstring recordPath = pathOf(folder, name);
  const DWORD attributes = GetFileAttributesW(recordPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !recordUnchanged(folder, name, stamp)) {
    done.changed = true;
    return done;
  }
  // The new file keeps what the record's attributes say of it (hidden, not indexed), as the
  // Linux build keeps its mode; a read-only record is refused by the replacing rename below.
  const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                   FILE_ATTRIBUTE_ARCHIVE);
  // CREATE_NEW: a name another program holds is never written through; a taken name (a leftover
  // of a stopped run, or another run's) gives way to another. FILE_SHARE_DELETE: the file is
  // renamed by its name while this handle stays open.
  std::string temporary;
  std::wstring temporaryPath;
  OwnedHandle file(INVALID_HANDLE_VALUE);
  DWORD code = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 4 && code == ERROR_FILE_EXISTS; ++attempt) {
    temporary = recordTemporaryName(randomBits());
    temporaryPath = pathOf(folder, temporary);
    file.reset(CreateFileW(temporaryPath.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr));
    code = file.valid() ? ERROR_SUCCESS : GetLastError();
  }
  if (!file.valid()) {
    done.problem = systemText(code);  // nothing was made: nothing to delete
    return done;
  }
  std::string_view left = text;
  while (!left.empty()) {
    DWORD put = 0;
    const auto count = static_cast<DWORD>(std::min<size_t>(left.size(), 1u << 30));
    if (!WriteFile(file.get(), left.data(), count, &put, nullptr)) {
      // From here the temporary name holds the file this run made, and only it is deleted.
      const DWORD error = GetLastError();
      file.close();
      (void)DeleteFileW(temporaryPath.c_str());
      done.problem = systemText(error);
      return done;
    }
    left.remove_prefix(put);
  }
  staged.handle = reinterpret_cast<intptr_t>(file.release());
  staged.temporary = std::move(temporary);
  return done;
}

RecordWrite commitRecordFile(const RecordFolder& folder, const std::string& name,
                             const RecordStamp& stamp, StagedRecordFile& staged) {
  RecordWrite done;
  const std::wstring recordPath = pathOf(folder, name);
  const std::wstring temporary = pathOf(folder, staged.temporary);
  OwnedHandle file(reinterpret_cast<HANDLE>(staged.handle));
  staged = {};
  auto failed = [&](DWORD error) {
    file.close();
    (void)DeleteFileW(temporary.c_str());
    done.problem = systemText(error);
    return done;
  };
  // Flushed before the rename, so that a crash cannot leave an empty record in its place.
  if (!FlushFileBuffers(file.get())) return failed(GetLastError());
  if (!recordUnchanged(folder, name, stamp)) {
    file.close();
    (void)DeleteFileW(temporary.c_str());
    done.changed = true;
    return done;
  }
  const Looked before = lookAt(file.get());
  if (!before.ok) return failed(GetLastError());
  // MOVEFILE_REPLACE_EXISTING: the new file takes the record's name in one step. Between the
  // check above and this call another program could still put a file under the name, as on
  // Linux; one that holds the record open without FILE_SHARE_DELETE makes the call fail, and
  // the record stays as it is.
  if (!MoveFileExW(temporary.c_str(), recordPath.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return failed(GetLastError());
  }
  // The stamp as the name shows it once the handle is closed: NTFS sets a written file's times
  // when its handle is closed, the rename sets its change time and NTFS's tunnelling its
  // creation time, and Wine no longer reports the volume through a handle to a file renamed
  // since. It is this run's file when the volume and the file id are as before the rename, which
  // keeps both (without MOVEFILE_COPY_ALLOWED the file stays on its volume); a stamp that cannot
  // be read matches nothing, and the record is left as it is at its next change.
  file.close();
  done.written = before.stamp;
  done.written.bornSeconds = -1;
  OwnedHandle now(openNoFollow(recordPath, FILE_READ_ATTRIBUTES));
  if (now.valid()) {
    const Looked after = lookAt(now.get());
    if (after.ok && after.stamp.volume == before.stamp.volume &&
        after.stamp.fileHigh == before.stamp.fileHigh &&
        after.stamp.fileLow == before.stamp.fileLow) {
      done.written = after.stamp;
    }
  }
  return done;
}

void dropRecordFile(const RecordFolder& folder, StagedRecordFile& staged) {
  if (staged.handle != -1) (void)CloseHandle(reinterpret_cast<HANDLE>(staged.handle));
  if (!staged.temporary.empty()) (void)DeleteFileW(pathOf(folder, staged.temporary).c_str());
  staged = {};
}

std::vector<LeftoverTemporary> clearLeftoverTemporaries(const RecordFolder& folder, bool remove) {
  std::vector<LeftoverTemporary> left;
  auto [names, err] = listRecordFolder(folder);
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    if (!isRecordTemporaryName(name)) continue;
    const std::wstring path = pathOf(folder, name);
    {
      OwnedHandle file(openNoFollow(path, FILE_READ_ATTRIBUTES));
      if (!file.valid() || !lookAt(file.get()).regular) continue;
    }
    LeftoverTemporary found{std::move(name), {}};
    // DeleteFileW deletes a link itself, never what it points to.
    if (remove && !DeleteFileW(path.c_str())) found.problem = systemText(GetLastError());
    left.push_back(std::move(found));
  }
  return left;
}

std::string removeRecordFile(const RecordFolder& folder, const std::string& name) {
  if (!DeleteFileW(pathOf(folder, name).c_str())) return systemText(GetLastError());
  return {};
}
