// folder_handle_windows.cpp - opens, lists, renames and deletes relative to a folder's HANDLE
// with the calls of ntdll and kernel32 that take one.
#include "os/windows/folder_handle_windows.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "os/windows/win32_error.h"

#ifndef FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE
#define FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE 0x00000010
#endif
#ifndef FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE
#define FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE 0x00000040
#endif

namespace {

// mingw-w64 declares this class only for _WIN32_WINNT >= 0x0A000002 (Windows 10 1607), so it
// is named by its value (MSDN FILE_INFO_BY_HANDLE_CLASS).
constexpr auto fileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Whether a call failed because the system or the file system lacks the class or its flags,
// not the call itself: Windows before 10 1607 and Wine answer ERROR_INVALID_PARAMETER, some
// server versions and file systems ERROR_NOT_SUPPORTED or ERROR_INVALID_FUNCTION.
bool classUnsupported(DWORD code) {
  return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
         code == ERROR_INVALID_FUNCTION;
}

SystemCall invalidName() { return win32Failure(ERROR_INVALID_NAME); }

bool isReservedDeviceName(std::string_view name) {
  // MSDN "Naming Files, Paths, and Namespaces": CON, PRN, AUX, NUL, COM1-9 and LPT1-9 (also with
  // the superscript digits ¹ ² ³) name devices, followed by an extension or not.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  auto upper = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return out;
  };
  const std::string word = upper(stem);
  if (word == "CON" || word == "PRN" || word == "AUX" || word == "NUL") return true;
  if (word.size() < 4 || (word.compare(0, 3, "COM") != 0 && word.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  std::string_view digit = std::string_view(word).substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// Converts one name of a path, which must not be empty, "." or ".." (NtCreateFile resolves
// neither), nor hold a separator or a ':' (which names a stream of the file).
SystemCall convertName(std::string_view name, Utf16String& out) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("\\/:") != std::string_view::npos) {
    return invalidName();
  }
  if (!isWellFormedWtf8(name)) return win32Failure(ERROR_NO_UNICODE_TRANSLATION);
  out = utf16FromWtf8(name);
  // MSDN "Maximum Path Length Limitation": a name is at most 255 UTF-16 units on NTFS and FAT.
  if (out.size() > 255) return win32Failure(ERROR_FILENAME_EXCED_RANGE);
  return {};
}

}  // namespace

SystemCall windowsName(std::string_view name, Utf16String& out) {
  if (SystemCall call = convertName(name, out)) return call;
  // MSDN "Naming Files, Paths, and Namespaces": the characters a name may not hold, and the
  // names the Win32 calls would change (a trailing dot or space is cut) or take for a device.
  for (Utf16Char unit : out) {
    if (unit < 0x20 || unit == '*' || unit == '?' || unit == '"' || unit == '<' || unit == '>' ||
        unit == '|') {
      return invalidName();
    }
  }
  if (out.back() == '.' || out.back() == ' ' || isReservedDeviceName(name)) return invalidName();
  return {};
}

OpenedFile openInFolder(NativeFile folder, std::string_view relativePath, uint32_t access,
                        uint32_t share, uint32_t disposition, uint32_t options) {
  Utf16String path;
  for (size_t start = 0;;) {
    const size_t end = relativePath.find_first_of("\\/", start);
    Utf16String name;
    if (SystemCall call = convertName(relativePath.substr(start, end - start), name)) {
      return {FileHandle(), call};
    }
    path += name;
    if (end == std::string_view::npos) break;
    path += L'\\';
    start = end + 1;
  }
  if (path.size() > 32767) return {FileHandle(), win32Failure(ERROR_FILENAME_EXCED_RANGE)};
  UNICODE_STRING objectName;
  objectName.Buffer = path.data();
  objectName.Length = static_cast<USHORT>(path.size() * sizeof(wchar_t));
  objectName.MaximumLength = objectName.Length;
  // OBJ_CASE_INSENSITIVE: names are matched as CreateFileW matches them.
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE file = INVALID_HANDLE_VALUE;
  NTSTATUS status =
      NtCreateFile(&file, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                   share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(status)) return {FileHandle(), ntFailure(status)};
  return {FileHandle(file), {}};
}

Result<std::vector<std::string>> namesInFolder(NativeFile folder, std::string_view displayPath) {
  Result<std::vector<std::string>> result;
  // The folder is listed through a handle of its own, opened anew from the folder's (an empty
  // name relative to a RootDirectory names the directory itself): Wine keeps a handle's first
  // listing and gives it again on a restart, names renamed since and all.
  UNICODE_STRING itself{0, 0, nullptr};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &itself, 0, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE opened = INVALID_HANDLE_VALUE;
  NTSTATUS status = NtCreateFile(&opened, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &io,
                                 nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                                 FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(status)) {
    result.err = systemError("open", displayPath, ntFailure(status));
    return result;
  }
  FileHandle listed(opened);
  // 64 KiB holds some hundreds of entries a call; DWORD-aligned, as the records must be.
  constexpr size_t bufferSize = size_t{64} << 10;
  auto buffer = std::make_unique<DWORD[]>(bufferSize / sizeof(DWORD));
  for (FILE_INFO_BY_HANDLE_CLASS cls = FileIdBothDirectoryRestartInfo;;
       cls = FileIdBothDirectoryInfo) {
    if (!GetFileInformationByHandleEx(listed.get(), cls, buffer.get(), bufferSize)) {
      if (GetLastError() == ERROR_NO_MORE_FILES) break;
      result.err = systemError("readdir", displayPath, lastWin32Failure());
      return result;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.get());
    for (size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at);
      std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") result.value.push_back(wtf8FromUtf16(name));
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  return result;
}

namespace {

// FILE_RENAME_INFORMATION and FILE_LINK_INFORMATION (MSDN, ntifs.h), one layout: with a
// RootDirectory, FileName is relative to it; FileNameLength counts bytes, without a NUL.
struct NameInformation {
  union {
    BOOLEAN ReplaceIfExists;
    ULONG Flags;  // FileRenameInformationEx, FileLinkInformationEx
  };
  HANDLE RootDirectory;
  ULONG FileNameLength;
  WCHAR FileName[1];
};

// FILE_INFORMATION_CLASS values (MSDN). mingw-w64's enum ends before 65 (the Ex class of
// Windows 10), so each value is put in the enum's bytes as it is: the call takes the class as a
// 32-bit value.
FILE_INFORMATION_CLASS informationClass(int value) {
  FILE_INFORMATION_CLASS cls;
  static_assert(sizeof cls == sizeof value);
  std::memcpy(&cls, &value, sizeof cls);
  return cls;
}
const FILE_INFORMATION_CLASS fileRenameInformation = informationClass(10);
const FILE_INFORMATION_CLASS fileLinkInformation = informationClass(11);
const FILE_INFORMATION_CLASS fileRenameInformationEx = informationClass(65);

// Gives the file open at `file` the name `newName` in `folder`, as a rename or a new hard link,
// with NtSetInformationFile, which takes the RootDirectory as it is. (SetFileInformationByHandle
// with FileRenameInfo is the same call on Windows; Wine's first makes the name a path under the
// working folder, and then refuses it beside a RootDirectory with ERROR_INVALID_PARAMETER.)
class NameChange {
 public:
  NameChange(NativeFile folder, const Utf16String& name)
      : size_(offsetof(NameInformation, FileName) + (name.size() + 1) * sizeof(wchar_t)),
        storage_(std::make_unique<ULONG[]>((size_ + sizeof(ULONG) - 1) / sizeof(ULONG))) {
    info()->RootDirectory = folder;
    info()->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::memcpy(info()->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  }
  NameInformation* info() { return reinterpret_cast<NameInformation*>(storage_.get()); }
  NTSTATUS apply(NativeFile file, FILE_INFORMATION_CLASS cls, ULONG flags) {
    info()->Flags = flags;  // for the classes without flags: ReplaceIfExists, the rest cleared
    IO_STATUS_BLOCK io{};
    return NtSetInformationFile(file, &io, info(), static_cast<ULONG>(size_), cls);
  }

 private:
  size_t size_;
  std::unique_ptr<ULONG[]> storage_;
};

}  // namespace

SystemCall renameInFolder(NativeFile file, NativeFile folder, std::string_view newName,
                          bool replace) {
  Utf16String name;
  if (SystemCall call = windowsName(newName, name)) return call;
  NameChange change(folder, name);
  if (replace) {
    // FILE_RENAME_POSIX_SEMANTICS: a file another program holds open with FILE_SHARE_DELETE is
    // replaced at once, as rename(2) replaces it; FILE_RENAME_IGNORE_READONLY_ATTRIBUTE
    // (Windows 10 1809): a read-only file is replaced too, as on Linux, where only the folder's
    // mode matters. Each is tried while the system answers that it lacks the class or a flag.
    const ULONG tries[] = {FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS |
                               FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE,
                           FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS};
    for (ULONG flags : tries) {
      NTSTATUS status = change.apply(file, fileRenameInformationEx, flags);
      if (NT_SUCCESS(status)) return {};
      SystemCall call = ntFailure(status);
      if (!classUnsupported(call.native)) return call;
    }
  }
  // MSDN FILE_RENAME_INFORMATION: with ReplaceIfExists FALSE the rename fails when the name is
  // taken (STATUS_OBJECT_NAME_COLLISION), checked by the file system in the same step.
  NTSTATUS status = change.apply(file, fileRenameInformation, replace ? TRUE : FALSE);
  return NT_SUCCESS(status) ? SystemCall{} : ntFailure(status);
}

SystemCall linkInFolder(NativeFile file, NativeFile folder, std::string_view newName) {
  Utf16String name;
  if (SystemCall call = windowsName(newName, name)) return call;
  NameChange change(folder, name);
  NTSTATUS status = change.apply(file, fileLinkInformation, FALSE);
  return NT_SUCCESS(status) ? SystemCall{} : ntFailure(status);
}

SystemCall deleteByHandle(NativeFile file) {
  // FILE_DISPOSITION_FLAG_POSIX_SEMANTICS: the name goes at once, even while another program
  // holds the file open with FILE_SHARE_DELETE, as unlink(2) takes it.
  const DWORD tries[] = {FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                             FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE,
                         FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
  for (DWORD flags : tries) {
    FILE_DISPOSITION_INFO_EX info{flags};
    if (SetFileInformationByHandle(file, fileDispositionInfoEx, &info, sizeof info)) return {};
    if (!classUnsupported(GetLastError())) return lastWin32Failure();
  }
  FILE_DISPOSITION_INFO info{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info)
             ? SystemCall{}
             : lastWin32Failure();
}

WidePath fullLongPath(std::string_view path) {
  if (!isWellFormedWtf8(path)) return {{}, win32Failure(ERROR_NO_UNICODE_TRANSLATION)};
  const Utf16String wide = utf16FromWtf8(path);
  if (wide.starts_with(L"\\\\?\\")) return {wide, {}};  // already a path the system takes whole
  // MSDN GetFullPathNameW: a call with too small a buffer answers the size it needs.
  Utf16String full;
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  for (;;) {
    if (needed == 0) return {{}, lastWin32Failure()};
    full.resize(needed);
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length < needed) {
      full.resize(length);
      break;
    }
    needed = length;
  }
  // A device path, or a relative one in a working folder entered through the prefix (a long
  // one): no prefix changes either.
  if (full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\")) return {full, {}};
  if (full.starts_with(L"\\\\")) return {L"\\\\?\\UNC\\" + full.substr(2), {}};
  return {L"\\\\?\\" + full, {}};
}

WidePath finalPathOf(NativeFile file) {
  Utf16String path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(
        file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {{}, lastWin32Failure()};
    if (length < path.size()) {
      path.resize(length);
      return {path, {}};
    }
    path.resize(length);  // the size it needs, with the terminating NUL
  }
}
