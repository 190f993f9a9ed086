// zip_directory.h - finds a ZIP archive's end records and reads and walks its central directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "error.h"
#include "read_window.h"
#include "zip_reader.h"

// The central directory of an archive, read with one pread and walked in place.
struct CentralDirectory {
  uint64_t baseOffset = 0;  // what data in front of the archive adds to every recorded offset
  std::vector<unsigned char> records;
  size_t nextRecord = 0;  // offset in `records` of the next record of the walk
};

// Finds the end record in the last 65,557 bytes of `file` (and the Zip64 end records when they
// are there), reads the central directory and checks every record's framing and Zip64 fields.
// Leaves the file's tail in the window. Returns "not a ZIP archive: PATH" when there is no end
// record, else an error such as "invalid ZIP archive PATH: central directory out of range".
Result<CentralDirectory> readCentralDirectory(ReadWindow& file);

// Returns the next record of the walk in directory order, or nothing when the records end; the
// directory was checked when it was read, so there is no error here but on a damaged record.
Result<std::optional<ZipEntry>> nextDirectoryEntry(CentralDirectory& directory,
                                                   const std::string& path);
