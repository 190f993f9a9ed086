// folder_handle_windows.h - Windows' calls relative to an open folder handle: what the mods
// folder (SystemFolder) and the launchers' records (./mods/.index) are read and changed through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file_handle.h"
#include "text/wtf8.h"

// What opening a file gave: the file, or why it could not be opened.
struct [[nodiscard]] OpenedFile {
  FileHandle file;
  SystemCall call;
};

// Returns `name` (WTF-8) as a name that a folder of Windows can hold, or the reason it cannot
// be one: ENOENT with ERROR_INVALID_NAME for one that is empty, ".", "..", or holds a character
// Windows forbids in a name (\ / : * ? " < > |, U+0001..U+001F), ends in a dot or a space, or
// is a reserved device name (CON, NUL, COM1, ... with any extension), which the system calls
// would take for a device or a stream, and which programs that open paths could not open;
// EILSEQ with ERROR_NO_UNICODE_TRANSLATION for bytes that are not WTF-8; ENAMETOOLONG with
// ERROR_FILENAME_EXCED_RANGE for more than 255 UTF-16 units.
SystemCall windowsName(std::string_view name, Utf16String& out);

// Opens `relativePath` (WTF-8; '/' or '\' between its names, no "." or "..") inside the folder
// open at `folder`, with NtCreateFile and the folder as its RootDirectory, so that no path is
// ever made of the folder's own and a folder moved meanwhile is still the one opened. `access`,
// `share`, `disposition` and `options` are NtCreateFile's (DesiredAccess, ShareAccess,
// CreateDisposition, CreateOptions; FILE_SYNCHRONOUS_IO_NONALERT is always added, which
// readAt relies on). Returns the file, or the call's failure.
OpenedFile openInFolder(NativeFile folder, std::string_view relativePath, uint32_t access,
                        uint32_t share, uint32_t disposition, uint32_t options);

// Returns the names in the folder open at `folder` (listed with FILE_LIST_DIRECTORY access),
// but "." and "..", as WTF-8 in the order the file system gives them, from the start however
// often it is called (GetFileInformationByHandleEx, FileFullDirectoryRestartInfo).
Result<std::vector<std::string>> namesInFolder(NativeFile folder, std::string_view displayPath);

// Gives the file open at `file` (opened with DELETE access) the name `newName` in the folder
// open at `folder` (NtSetInformationFile, FileRenameInformation with RootDirectory). With
// `replace` false the rename never replaces: EEXIST (ERROR_ALREADY_EXISTS) when the name is
// taken, checked in the same step. With `replace` true an existing file is replaced, with POSIX
// semantics where the system has them (FileRenameInformationEx), so that a file another program
// reads with FILE_SHARE_DELETE is replaced too. A new name Windows refuses fails as windowsName.
SystemCall renameInFolder(NativeFile file, NativeFile folder, std::string_view newName,
                          bool replace);

// Makes `newName` in the folder open at `folder` a second name of the file open at `file`
// (NtSetInformationFile, FileLinkInformation); EEXIST when the name is taken.
SystemCall linkInFolder(NativeFile file, NativeFile folder, std::string_view newName);

// Deletes the file open at `file` (opened with DELETE access): its name goes at once, with
// POSIX semantics where the system has them (FileDispositionInfoEx), else when the last handle
// closes (FileDispositionInfo).
SystemCall deleteByHandle(NativeFile file);

// A path as the system takes it, or why it could not be made.
struct [[nodiscard]] WidePath {
  Utf16String path;
  SystemCall call;
};

// Returns `path` (WTF-8, relative to the working directory or absolute, either separator) as
// the full path that CreateFileW takes at any length: GetFullPathNameW's, with the prefix
// "\\?\" ("\\?\UNC\" for a share), which also keeps the system from cutting a trailing dot.
WidePath fullLongPath(std::string_view path);

// Returns the final path of the folder or file open at `file` (GetFinalPathNameByHandleW, with
// its \\?\ prefix), or the call's failure.
WidePath finalPathOf(NativeFile file);
