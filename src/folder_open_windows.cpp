// folder_open_windows.cpp - opens a name of the mods folder, or the path a link gives, from the
// folder's handle.
#include "folder_open_windows.h"

#include <algorithm>
#include <string>

#include "file_identity_windows.h"
#include "win32_error.h"
#include "wtf8.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// The colon test catches drive-relative text such as "C:a.jar", which has no separator; "a.jar"
// gives false.
bool isPath(std::string_view path) {
  return std::any_of(path.begin(), path.end(), isSeparator) || (path.size() >= 2 && path[1] == ':');
}

OpenedFile openPath(HANDLE folder, std::string_view path, DWORD access, bool followLinks) {
  // An empty name also takes this branch, so path[0] below always has a character to read.
  if (!isPath(path)) {
    return openInFolder(folder, path, access, shareAll, FILE_OPEN,
                        followLinks ? 0 : FILE_OPEN_REPARSE_POINT);
  }
  std::string full;
  // Tested before the leading-separator case, which would keep the slash: "/C:/mods/a.jar" must
  // become "C:/mods/a.jar".
  if (path.size() >= 3 && path[0] == '/' && path[2] == ':') {
    full = path.substr(1);  // "/C:/..." as linkText gives it
  } else if (isSeparator(path[0]) || (path.size() >= 2 && path[1] == ':')) {
    full = path;
  } else {
    WidePath base = finalPathOf(folder);
    if (base.call) return {FileDescriptor(), base.call};
    std::wstring_view root = base.path;
    // GetFullPathNameW resolves ".." only in a path without the \\?\ prefix, which fullLongPath
    // puts back.
    std::string prefix;
    // The longer prefix is tested first because the shorter one matches it too.
    // \\?\UNC\server\share becomes \\server\share, and \\?\C:\mods becomes C:\mods.
    if (root.starts_with(L"\\\\?\\UNC\\")) {
      root.remove_prefix(8);
      prefix = "\\\\";
    } else if (root.starts_with(L"\\\\?\\")) {
      root.remove_prefix(4);
    }
    full = prefix + wtf8FromUtf16(root) + "\\" + std::string(path);
  }
  WidePath wide = fullLongPath(full);
  if (wide.call) return {FileDescriptor(), wide.call};
  // Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW refuses to open a directory.
  HANDLE file = CreateFileW(
      wide.path.c_str(), access, shareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (file == INVALID_HANDLE_VALUE) return {FileDescriptor(), lastWin32Failure()};
  return {FileDescriptor(file), {}};
}

ReadOpen openToRead(HANDLE folder, std::string_view name) {
  constexpr DWORD access = FILE_READ_DATA | FILE_READ_ATTRIBUTES;
  // Links are not followed here, so the tag read below describes the reparse point itself, not its
  // target.
  ReadOpen result{openPath(folder, name, access, false)};
  if (result.opened.call) return result;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(result.opened.file.fd(), FileAttributeTagInfo, &tag,
                                    sizeof tag)) {
    result.opened = {FileDescriptor(), lastWin32Failure()};
    return result;
  }
  if (isLinkReparseTag(tag.FileAttributes, tag.ReparseTag)) {
    // The call stays empty for a link, so callers must check isLink before using the file.
    result.opened.file = FileDescriptor();
    result.isLink = true;
  } else if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // This result replaces the first one whole, so a failure of the second open is what the caller
    // gets.
    result.opened = openPath(folder, name, access, true);
  }
  return result;
}
