// file_identity_windows.h - a Windows file's identity, stamp and kind from its open handle: the
// one look at a handle that the folder, the reader and the records share.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/file_handle.h"
#include "base/file_identity.h"
#include "records/record_files.h"

// Returns a FILETIME count (100 ns from 1601-01-01 UTC) as seconds and nanoseconds from
// 1970-01-01 UTC, the epoch of every time an identity or a stamp holds.
void unixTimeOf(int64_t fileTime, int64_t& seconds, uint32_t& nanoseconds);

// Fills `identity` from GetFileInformationByHandleEx: the volume serial number and the 128-bit
// file id (FileIdInfo), or where the file system has no FileIdInfo, the 32-bit serial number
// and the 64-bit file index (GetFileInformationByHandle); with `withBirth`, the creation time
// (FileBasicInfo) as the birth time. Returns the call's failure.
SystemCall identityOfHandle(NativeFile file, FileIdentity& identity, bool withBirth);

// Fills `stamp`: identityOfHandle's identity with the birth time, the size (FileStandardInfo),
// and the last write and change times (FileBasicInfo). Returns the call's failure.
SystemCall stampOfHandle(NativeFile file, RecordStamp& stamp);

// What kind of file a name holds, looked at as lstat looks at one.
enum class FileKind { regular, folder, link, other };

// Returns whether a file of these attributes (FILE_ATTRIBUTE_TAG_INFO) is a link: a reparse
// point of a symbolic link or a junction (a mount point), which the system follows to another
// name. Other reparse points (a cloud file's placeholder, such as OneDrive's, a deduplicated
// file) are read as the file they stand for, as every program reads them.
bool isLinkReparseTag(uint32_t attributes, uint32_t reparseTag);

// Returns the kind of a file of these attributes and reparse tag, `disk` whether it is a disk
// file (GetFileType: not a pipe, console or device): a link by isLinkReparseTag, whatever else
// it is; else a folder by FILE_ATTRIBUTE_DIRECTORY; else a regular file when on a disk. The one
// definition of each, for the folder's entries and the launchers' records alike.
FileKind fileKind(uint32_t attributes, uint32_t reparseTag, bool disk);

// What kind of file a handle holds, and whether it is a reparse point at all.
struct HandleKind {
  SystemCall call;  // failed: nothing else is set
  FileKind kind = FileKind::other;
  // A reparse point that is no link (a placeholder): opened with FILE_OPEN_REPARSE_POINT, its
  // handle reaches the placeholder, not the data that the file system's filter gives.
  bool placeholder = false;
};

// Returns what kind of file the handle `file` holds (FileAttributeTagInfo, and GetFileType for
// what would be a regular file).
HandleKind kindOfHandle(NativeFile file);
