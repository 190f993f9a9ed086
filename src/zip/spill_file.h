// spill_file.h - a temporary file that no name reaches, for what a jar's check cannot hold in
// the memory a jar may take; the system deletes it when it is closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error.h"
#include "base/file_handle.h"

// Opens a new empty file to write and read back, which no other program opens by a name and
// which goes when it is closed, however the process ends: on Linux an O_TMPFILE file of $TMPDIR
// (an absolute path) or else /tmp, one made and unlinked at once where that file system has no
// O_TMPFILE; on Windows a file of GetTempPathW opened with FILE_FLAG_DELETE_ON_CLOSE and no
// sharing. Returns the failed call's error, "open a temporary file in DIR: ...".
Result<FileHandle> openSpillFile();

// Writes the `size` bytes at `data` to `file` at `offset`; returns the failure.
SystemCall writeAt(NativeFile file, const unsigned char* data, size_t size, uint64_t offset);
