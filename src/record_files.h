// record_files.h - the launchers' record files on each system: opened without following a link,
// read whole, listed, written in place of the old file, deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "error.h"

class SystemFolder;

// A folder that holds records: the working folder, or ./mods/.index.
struct RecordFolder {
  // Linux: a descriptor (AT_FDCWD for the working folder). Windows: the folder's HANDLE, held
  // without FILE_SHARE_DELETE so that it stays where it is, or -1 for the working folder.
  intptr_t handle = -1;
  std::string path;  // Windows: the folder's path from the working folder ("" for itself)
};

// Which file a record's name held when it was read, and its size: a record is written over or
// deleted only while its name still holds that same file, unchanged in size.
struct RecordStamp {
  uint64_t volume = 0;                 // Linux: the device; Windows: the volume serial number
  uint64_t fileHigh = 0, fileLow = 0;  // Linux: 0 and the inode; Windows: the 128-bit file id
  int64_t bornSeconds = 0;             // the birth time where the file system records one
  uint32_t bornNanoseconds = 0;
  int64_t size = 0;
  bool operator==(const RecordStamp&) const = default;
};

// Returns the working folder, where ./instance.json and ./minecraftinstance.json are.
RecordFolder workingRecordFolder();

// What opening ./mods/.index found.
struct OpenedIndex {
  RecordFolder folder;
  bool absent = false;  // no such folder, or no mods folder to look in: nothing to say
  std::string problem;  // why it cannot be opened, the system's text
};

// Opens .index in `mods`, not following a link, through the folder's own handle where the
// system has calls relative to one (Linux), by its path under the working folder elsewhere.
OpenedIndex openIndexFolder(const SystemFolder& mods);

// Closes a folder that openIndexFolder opened.
void closeRecordFolder(RecordFolder& folder);

// Returns the names in `folder`, in no order, or the system's text for why it cannot be listed.
Result<std::vector<std::string>> listRecordFolder(const RecordFolder& folder);

// What reading a record found.
struct RecordRead {
  bool absent = false;  // no such name: nothing to say
  // Why it cannot be read: "not a regular file" (a link or a folder among them), "N bytes
  // (limit L)", "the file got shorter", or the system's text.
  std::string problem;
  std::string text;
  RecordStamp stamp;
};

// Reads NAME of `folder` whole when it is a regular file of at most `sizeLimit` bytes.
RecordRead readRecordFile(const RecordFolder& folder, const std::string& name, int64_t sizeLimit);

// Returns whether NAME of `folder` is still the regular file of `stamp`.
bool recordUnchanged(const RecordFolder& folder, const std::string& name, const RecordStamp& stamp);

// What writing a record in place of the old one did.
struct RecordWrite {
  bool changed = false;  // NAME no longer held the file of the stamp: nothing was written
  std::string problem;   // the system's text for a write that failed; the record is as it was
  RecordStamp written;   // what NAME holds now, when neither
};

// Writes `text` to a new file beside NAME, flushed to the disk, and gives it NAME in one step,
// replacing the old file, while NAME still holds the file of `stamp`: a run killed meanwhile
// leaves the record whole. The new file's name ends neither in .jar (NeoForge loads every *.jar
// of mods/, dot-files too) nor in .pw.toml (Prism reads those).
RecordWrite replaceRecordFile(const RecordFolder& folder, const std::string& name,
                              const std::string& text, const RecordStamp& stamp);

// Deletes NAME of `folder`; returns the system's text when it cannot, else "".
std::string removeRecordFile(const RecordFolder& folder, const std::string& name);
