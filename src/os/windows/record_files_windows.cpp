// record_files_windows.cpp - the launchers' record files on Windows, each reached by its path
// under the working folder, the folder of ./mods/.index held open so that it stays in place.
// rand_s, the CRT's call of the system's generator (RtlGenRandom), declared only when asked for
// before any header takes stdlib.h.
#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>

#include "base/file_handle.h"
#include "os/system_folder.h"
#include "os/windows/file_identity_windows.h"
#include "os/windows/folder_open_windows.h"
#include "os/windows/win32_error.h"
#include "records/record_files.h"
#include "text/wtf8.h"

namespace {

// The system's own text for Win32 error `code`, as UTF-8 (FormatMessageW).
std::string systemText(DWORD code) { return ::systemText(win32Failure(code)); }

bool isAbsent(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The full path of NAME in `folder`, as the folder's own paths are made (fullLongPath): with the
// "\\?\" prefix at any length, so that a working folder entered through a long path reaches its
// records too.
WidePath pathOf(const RecordFolder& folder, const std::string& name) {
  return fullLongPath(folder.path.empty() ? name : folder.path + "\\" + name);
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

// What a handle holds: the kind of file (kindOfHandle, as the folder's entries are told apart)
// and its stamp.
struct Looked {
  SystemCall call;  // failed: nothing else is set
  HandleKind kind;
  RecordStamp stamp;
  bool regular() const { return !call && kind.kind == FileKind::regular; }
};

Looked lookAt(HANDLE handle) {
  Looked looked;
  looked.kind = kindOfHandle(handle);
  looked.call = looked.kind.call ? looked.kind.call : stampOfHandle(handle, looked.stamp);
  return looked;
}

// Opens the name itself, not what a link (a reparse point) points to: a link is not a
// launcher's record, and writing over it would put a file in its place. Every sharing is
// allowed (shareAll), so that a launcher reading the record meanwhile is not refused.
FileHandle openNoFollow(const Utf16String& path, DWORD access) {
  return FileHandle(CreateFileW(path.c_str(), access, shareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr));
}

// Whether the folder open at `index` is the entry .index of the mods folder open at `mods`, not
// the folder a link that Wine shows as its target (a Linux symbolic link, which has no reparse
// point) led to: its final path is the mods folder's, then ".index".
bool isIndexItself(HANDLE index, HANDLE mods) {
  return isOwnEntry(index, folderFinalPath(mods), ".index");
}

// Whether the file open at `file`, opened as NAME of `folder`, is the folder's own entry NAME,
// not the file that a link Wine shows as its target (a Linux symbolic link, which has no reparse
// point) led to: the folder's rule (isOwnEntry), against the final path of the folder as held,
// or for one held by its path alone (the working folder), as that path reaches it now.
bool isOwnRecord(HANDLE file, const RecordFolder& folder, const std::string& name) {
  if (folder.handle != -1) {
    return isOwnEntry(file, folderFinalPath(reinterpret_cast<HANDLE>(folder.handle)), name);
  }
  const WidePath path = fullLongPath(folder.path.empty() ? "." : folder.path);
  if (path.call) return false;
  FileHandle held(CreateFileW(path.path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return held.isOpen() && isOwnEntry(file, folderFinalPath(held.get()), name);
}

}  // namespace

RecordFolder workingRecordFolder() { return RecordFolder{-1, {}}; }

OpenedIndex openIndexFolder(const SystemFolder& mods) {
  OpenedIndex opened;
  WidePath path = pathOf(RecordFolder{}, "mods\\.index");
  if (path.call) {
    opened.problem = ::systemText(path.call);
    return opened;
  }
  // Without FILE_SHARE_DELETE, so that no other program renames or deletes the folder while it
  // is held: its records are then opened by its path, which keeps naming this folder.
  FileHandle held(CreateFileW(path.path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!held.isOpen()) {
    const DWORD code = GetLastError();
    if (isAbsent(code)) {
      opened.absent = true;
    } else {
      opened.problem = systemText(code);
    }
    return opened;
  }
  const HandleKind kind = kindOfHandle(held.get());
  if (kind.call) {
    opened.problem = ::systemText(kind.call);
    return opened;
  }
  if (kind.kind != FileKind::folder || !isIndexItself(held.get(), mods.handle())) {
    // A file, or a link to a folder elsewhere (as Linux's O_NOFOLLOW refuses one).
    opened.problem = systemText(ERROR_DIRECTORY);
    return opened;
  }
  opened.folder.handle = reinterpret_cast<intptr_t>(held.release());
  opened.folder.path = "mods\\.index";
  return opened;
}

void closeRecordFolder(RecordFolder& folder) {
  if (folder.handle != -1) (void)CloseHandle(reinterpret_cast<HANDLE>(folder.handle));
  folder.handle = -1;
}

Result<std::vector<std::string>> listRecordFolder(const RecordFolder& folder) {
  Result<std::vector<std::string>> result;
  WidePath pattern = pathOf(folder, "*");
  if (pattern.call) {
    result.err = Error{::systemText(pattern.call)};
    return result;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(pattern.path.c_str(), FindExInfoBasic, &found,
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
  const WidePath path = pathOf(folder, name);
  if (path.call) {
    read.problem = ::systemText(path.call);
    return read;
  }
  auto notOpened = [&read](DWORD code) {
    if (isAbsent(code)) {
      read.absent = true;
    } else {
      read.problem = systemText(code);
    }
    return read;
  };
  FileHandle file = openNoFollow(path.path, GENERIC_READ);
  if (!file.isOpen()) return notOpened(GetLastError());
  Looked looked = lookAt(file.get());
  if (looked.regular() && !isOwnRecord(file.get(), folder, name)) {
    read.problem = "not a regular file";  // a link, as Linux's O_NOFOLLOW refuses one
    return read;
  }
  if (looked.regular() && looked.kind.placeholder) {
    // A reparse point that is no link (a cloud file's placeholder) is opened again through its
    // file system's filter, which gives its data, as the folder reads a jar (openToRead); the
    // stamp is then the file's that is read.
    HANDLE through = CreateFileW(path.path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (through == INVALID_HANDLE_VALUE) return notOpened(GetLastError());
    file = FileHandle(through);
    looked = lookAt(file.get());
  }
  if (looked.call) {
    read.problem = ::systemText(looked.call);
    return read;
  }
  if (!looked.regular()) {
    read.problem = "not a regular file";
    return read;
  }
  WholeFile whole = readWholeFile(file.get(), static_cast<uint64_t>(looked.stamp.size),
                                  static_cast<uint64_t>(sizeLimit));
  if (!whole.problem.empty()) {
    read.problem = std::move(whole.problem);
    return read;
  }
  read.text = std::move(whole.text);
  read.stamp = looked.stamp;
  return read;
}

bool recordUnchanged(const RecordFolder& folder, const std::string& name,
                     const RecordStamp& stamp) {
  const WidePath path = pathOf(folder, name);
  if (path.call) return false;
  FileHandle file = openNoFollow(path.path, FILE_READ_ATTRIBUTES);
  if (!file.isOpen()) return false;
  const Looked looked = lookAt(file.get());
  return looked.regular() && looked.stamp == stamp && isOwnRecord(file.get(), folder, name);
}

RecordWrite stageRecordFile(const RecordFolder& folder, const std::string& name,
                            const std::string& text, const RecordStamp& stamp,
                            StagedRecordFile& staged) {
  RecordWrite done;
  const WidePath recordPath = pathOf(folder, name);
  const DWORD attributes =
      recordPath.call ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(recordPath.path.c_str());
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
  std::string temporaryName;
  WidePath temporary;
  FileHandle file;
  DWORD code = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 4 && code == ERROR_FILE_EXISTS; ++attempt) {
    temporaryName = recordTemporaryName(randomBits());
    temporary = pathOf(folder, temporaryName);
    if (temporary.call) {
      done.problem = ::systemText(temporary.call);
      return done;
    }
    file = FileHandle(CreateFileW(temporary.path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr));
    code = file.isOpen() ? ERROR_SUCCESS : GetLastError();
  }
  if (!file.isOpen()) {
    done.problem = systemText(code);  // nothing was made: nothing to delete
    return done;
  }
  std::string_view left = text;
  while (!left.empty()) {
    DWORD put = 0;
    const auto count = static_cast<DWORD>(std::min<size_t>(left.size(), 1u << 30));
    if (!WriteFile(file.get(), left.data(), count, &put, nullptr)) {
      // From here the temporary name holds the file this run made, and only it is deleted.
      const SystemCall call = lastWin32Failure();
      file.close();
      (void)DeleteFileW(temporary.path.c_str());
      done.problem = ::systemText(call);
      return done;
    }
    left.remove_prefix(put);
  }
  staged.handle = reinterpret_cast<intptr_t>(file.release());
  staged.temporary = std::move(temporaryName);
  return done;
}

RecordWrite commitRecordFile(const RecordFolder& folder, const std::string& name,
                             const RecordStamp& stamp, StagedRecordFile& staged) {
  RecordWrite done;
  const WidePath recordPath = pathOf(folder, name);
  const WidePath temporary = pathOf(folder, staged.temporary);
  FileHandle file(reinterpret_cast<HANDLE>(staged.handle));
  staged = {};
  auto failed = [&](SystemCall call) {
    file.close();
    (void)DeleteFileW(temporary.path.c_str());
    done.problem = ::systemText(call);
    return done;
  };
  // Flushed before the rename, so that a crash cannot leave an empty record in its place.
  if (!FlushFileBuffers(file.get())) return failed(lastWin32Failure());
  if (!recordUnchanged(folder, name, stamp)) {
    file.close();
    (void)DeleteFileW(temporary.path.c_str());
    done.changed = true;
    return done;
  }
  const Looked before = lookAt(file.get());
  if (before.call) return failed(before.call);
  // MOVEFILE_REPLACE_EXISTING: the new file takes the record's name in one step. Between the
  // check above and this call another program could still put a file under the name, as on
  // Linux; one that holds the record open without FILE_SHARE_DELETE makes the call fail, and
  // the record stays as it is.
  if (!MoveFileExW(temporary.path.c_str(), recordPath.path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return failed(lastWin32Failure());
  }
  // The stamp as the name shows it once the handle is closed: NTFS sets a written file's times
  // when its handle is closed, the rename sets its change time and NTFS's tunnelling its
  // creation time, and Wine no longer reports the volume through a handle to a file renamed
  // since. It is this run's file when the volume and the file id are as before the rename, which
  // keeps both (without MOVEFILE_COPY_ALLOWED the file stays on its volume); a stamp that cannot
  // be read matches nothing (a birth time no clock gives), and the record is left as it is at
  // its next change.
  file.close();
  done.written = before.stamp;
  done.written.identity.bornNanoseconds = FileIdentity::noClockNanoseconds;
  FileHandle now = openNoFollow(recordPath.path, FILE_READ_ATTRIBUTES);
  if (now.isOpen()) {
    const Looked after = lookAt(now.get());
    if (!after.call && after.stamp.identity.sameFile(before.stamp.identity)) {
      done.written = after.stamp;
    }
  }
  return done;
}

void dropRecordFile(const RecordFolder& folder, StagedRecordFile& staged) {
  if (staged.handle != -1) (void)CloseHandle(reinterpret_cast<HANDLE>(staged.handle));
  if (!staged.temporary.empty()) {
    const WidePath temporary = pathOf(folder, staged.temporary);
    if (!temporary.call) (void)DeleteFileW(temporary.path.c_str());
  }
  staged = {};
}

std::vector<LeftoverTemporary> clearLeftoverTemporaries(const RecordFolder& folder, bool remove) {
  std::vector<LeftoverTemporary> left;
  auto [names, err] = listRecordFolder(folder);
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    if (!isRecordTemporaryName(name)) continue;
    const WidePath path = pathOf(folder, name);
    if (path.call) continue;
    {
      FileHandle file = openNoFollow(path.path, FILE_READ_ATTRIBUTES);
      // A link that Wine shows as its target is none: DeleteFileW would delete the target.
      if (!file.isOpen() || !lookAt(file.get()).regular() ||
          !isOwnRecord(file.get(), folder, name)) {
        continue;
      }
    }
    LeftoverTemporary found{std::move(name), {}};
    // DeleteFileW deletes a link itself, never what it points to.
    if (remove && !DeleteFileW(path.path.c_str())) found.problem = systemText(GetLastError());
    left.push_back(std::move(found));
  }
  return left;
}

std::string removeRecordFile(const RecordFolder& folder, const std::string& name) {
  const WidePath path = pathOf(folder, name);
  if (path.call) return ::systemText(path.call);
  if (!DeleteFileW(path.path.c_str())) return systemText(GetLastError());
  return {};
}
