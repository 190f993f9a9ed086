// folder_open_windows.cpp - opens a name of the mods folder, or the path a link gives, from the
// folder's handle.
#include "os/windows/folder_open_windows.h"

#include <algorithm>
#include <string>
#include <utility>

#include "os/windows/file_identity_windows.h"
#include "os/windows/win32_error.h"
#include "text/wtf8.h"

namespace {

// Opens names for reading from a folder's handle and tells the folder's own entries from files
// reached through a link. A bare name goes straight to openInFolder, while a path is first made a
// full one and opened with CreateFileW. openToRead opens without following links, then lets the
// handle's kind decide what to keep. isOwnEntry needs the string folderFinalPath returns, since it
// compares that with the front of a file's final path.
bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The lengths are passed because the views may be slices of a longer path, with no NUL at their
// end.
bool sameNameIgnoringCase(Utf16View a, Utf16View b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

// The colon test catches a drive path without a separator, such as "C:a.jar".
bool isPath(std::string_view path) {
  return std::any_of(path.begin(), path.end(), isSeparator) || (path.size() >= 2 && path[1] == ':');
}

OpenedFile openPath(HANDLE folder, std::string_view path, DWORD access, bool followLinks) {
  if (!isPath(path)) {
    return openInFolder(folder, path, access, shareAll, FILE_OPEN,
                        followLinks ? 0 : FILE_OPEN_REPARSE_POINT);
  }
  std::string full;
  // An empty path never gets here, since isPath is false for it, so path[0] exists.
  if (path.size() >= 3 && path[0] == '/' && path[2] == ':') {
    full = path.substr(1);  // "/C:/..." as linkText gives it
  } else if (isSeparator(path[0]) || (path.size() >= 2 && path[1] == ':')) {
    full = path;
  } else {
    WidePath base = finalPathOf(folder);
    if (base.call) return {FileHandle(), base.call};
    std::wstring_view root = base.path;
    // GetFullPathNameW resolves ".." only in a path without the \\?\ prefix, which fullLongPath
    // puts back.
    std::string prefix;
    if (root.starts_with(L"\\\\?\\UNC\\")) {
      // With folder \\?\UNC\server\share\mods, the eight units cut leave server\share\mods, and
      // the prefix makes it \\server\share\mods.
      root.remove_prefix(8);
      prefix = "\\\\";
    } else if (root.starts_with(L"\\\\?\\")) {
      root.remove_prefix(4);
    }
    // From \\?\C:\mods, "../a.jar" becomes C:\mods\../a.jar, which fullLongPath resolves to
    // \\?\C:\a.jar.
    full = prefix + wtf8FromUtf16(root) + "\\" + std::string(path);
  }
  WidePath wide = fullLongPath(full);
  if (wide.call) return {FileHandle(), wide.call};
  HANDLE file = CreateFileW(
      wide.path.c_str(), access, shareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (file == INVALID_HANDLE_VALUE) return {FileHandle(), lastWin32Failure()};
  return {FileHandle(file), {}};
}

ReadOpen openToRead(HANDLE folder, std::string_view name) {
  constexpr DWORD access = FILE_READ_DATA | FILE_READ_ATTRIBUTES;
  ReadOpen result{openPath(folder, name, access, false)};
  if (result.opened.call) return result;
  const HandleKind kind = kindOfHandle(result.opened.file.get());
  if (kind.call) {
    result.opened = {FileHandle(), kind.call};
  } else if (kind.kind == FileKind::link) {
    // The call stays without a failure, so a caller must look at isLink before using the file.
    result.opened.file = FileHandle();
    result.isLink = true;
  } else if (kind.placeholder) {
    // A failure of this second open replaces the first result.
    result.opened = openPath(folder, name, access, true);
  }
  return result;
}

Utf16String folderFinalPath(HANDLE folder) {
  WidePath final = finalPathOf(folder);
  if (final.call) return {};  // no final path here: every entry is taken as its own
  // A volume's root ends with its separator (\\?\C:\), which its entries' paths hold once.
  if (final.path.ends_with(L'\\')) final.path.pop_back();
  return std::move(final.path);
}

bool isOwnEntry(HANDLE file, Utf16View folderPath, std::string_view name) {
  if (folderPath.empty()) return true;
  WidePath final = finalPathOf(file);
  if (final.call) return true;
  const Utf16View path = final.path;
  const size_t slash = path.rfind(L'\\');
  if (slash == Utf16View::npos) return false;
  // For \\?\C:\a.jar the part before the last separator is \\?\C:, which matches a root only
  // because folderFinalPath cut its separator.
  return sameNameIgnoringCase(path.substr(0, slash), folderPath) &&
         sameNameIgnoringCase(path.substr(slash + 1), utf16FromWtf8(name));
}
