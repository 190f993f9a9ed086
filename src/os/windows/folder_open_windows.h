// folder_open_windows.h - opens a name of the mods folder, or the path a link gives, from the
// folder's handle.
#pragma once

#include <windows.h>

#include <string_view>

#include "os/windows/folder_handle_windows.h"

// Every share mode: looking at, reading, renaming or deleting a jar never keeps another program
// from its own work on it. A program that holds a jar without FILE_SHARE_DELETE (a running game)
// still makes the rename or deletion fail, with ERROR_SHARING_VIOLATION.
inline constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether `path` names more than one name of the folder: a path through a folder, or an
// absolute one, as a link's text may be.
bool isPath(std::string_view path);

// Opens `path`: a name of the folder relative to its handle; a path through the folder, or an
// absolute one (a link's text), by its full path. `followLinks` false opens a link itself.
OpenedFile openPath(HANDLE folder, std::string_view path, DWORD access, bool followLinks);

// What opening a name to read it gave: the file, unless the name holds a link (then `isLink`,
// and no file), or the call's failure.
struct ReadOpen {
  OpenedFile opened;
  bool isLink = false;
};

// Returns the final path of the folder open at `folder` (GetFinalPathNameByHandleW), taken
// once for the names looked at in it, without a trailing separator; empty where the system gives
// none.
Utf16String folderFinalPath(HANDLE folder);

// Whether the file open at `file`, opened as NAME relative to the folder whose final path is
// `folderPath`, is the folder's own entry NAME and not a file a link led to. Wine shows a Linux
// symbolic link as the file it points to, with no reparse point and the target's link count;
// only the handle's final path names the target instead of the link. The path's folder part
// must be the folder's final path and its last name NAME, each matched as the file system
// matches names (CompareStringOrdinal, ignoring case): a name looked up in another letter case
// is the same entry. Where the system gives no final path, for the folder or the file, the
// entry is taken as its own, as before that call existed.
bool isOwnEntry(HANDLE file, Utf16View folderPath, std::string_view name);

// Opens NAME to read it without following a link. A reparse point that is no link (a cloud
// file's placeholder, a deduplicated file) is opened once more without FILE_OPEN_REPARSE_POINT,
// so that its filter gives its data, as every program reads it; its identity is the same.
ReadOpen openToRead(HANDLE folder, std::string_view name);
