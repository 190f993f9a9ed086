// zip_end_records.h - finds a ZIP archive's end records and, from them, its central directory.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "zip/read_window.h"

// Where the central directory stands, as the end records give it.
struct DirectoryPlace {
  uint64_t baseOffset = 0;  // what data in front of the archive adds to every recorded offset
  uint64_t start = 0;       // the first record's offset in the file
  uint64_t size = 0;        // inside the file
  uint64_t entryCount = 0;  // as recorded; the walk checks it
};

// Finds the end record in the last 65,557 bytes of `file` (and the Zip64 end records when they
// are there) and the directory they give, leaving the file's tail in the window. Returns
// "not a ZIP archive: PATH" when there is no end record, else an error such as
// "invalid ZIP archive PATH: central directory out of range" or
// "invalid ZIP archive PATH: Zip64 end record missing".
Result<DirectoryPlace> locateCentralDirectory(ReadWindow& file);
