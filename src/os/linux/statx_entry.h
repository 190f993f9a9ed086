// statx_entry.h - a folder entry from what statx(2) found: Linux's look at a name.
#pragma once

#include <sys/stat.h>

#include "folder/folder.h"

// Returns what statx found: the identity, with the birth time where the file system gave one,
// and the kind of file.
FolderEntry folderEntryOf(const struct statx& info);

// What statx(2) is asked for, for folderEntryOf.
inline constexpr unsigned identityMask = STATX_TYPE | STATX_INO | STATX_BTIME;
