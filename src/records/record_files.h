// record_files.h - the launchers' record files on each system: opened without following a link,
// read whole, listed, written in place of the old file, deleted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file_identity.h"

class SystemFolder;

// A folder that holds records: the working folder, or ./mods/.index.
struct RecordFolder {
  // Linux: a descriptor (AT_FDCWD for the working folder). Windows: the folder's HANDLE, held
  // without FILE_SHARE_DELETE so that it stays where it is, or -1 for the working folder.
  intptr_t handle = -1;
  std::string path;  // Windows: the folder's path from the working folder ("" for itself)
};

// Which file a record's name held when it was read, its size, and when its data and its
// metadata last changed: a record is written over or deleted only while its name still holds
// that same file, unchanged. The times catch a launcher that saves the record in place at the
// same size (ATLauncher's FileWriter), which keeps the file and its size.
struct RecordStamp {
  FileIdentity identity;  // as the folder's look gives it, the birth time with it
  int64_t size = 0;
  // The modification and change times, counted as the birth time is, from 1970-01-01 UTC, to
  // the nanosecond where the system has them (Windows: LastWriteTime and ChangeTime, in 100 ns).
  int64_t modifiedSeconds = 0;
  uint32_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  uint32_t changedNanoseconds = 0;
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

// A record's new text in a temporary file beside it, open, not yet flushed nor under its name.
struct StagedRecordFile {
  intptr_t handle = -1;   // Linux: the descriptor; Windows: the HANDLE; -1 when none
  std::string temporary;  // its name in the folder
};

// The first half of replaceRecordFile (below): while NAME holds the file of `stamp` (else
// `changed`), makes the temporary file with the record's mode and owner and writes `text` to it. On
// a problem nothing is left behind; otherwise `staged` holds the file, for commitRecordFile or
// dropRecordFile.
RecordWrite stageRecordFile(const RecordFolder& folder, const std::string& name,
                            const std::string& text, const RecordStamp& stamp,
                            StagedRecordFile& staged);

// Its second half: flushes the staged file, and gives it NAME while NAME still
// holds the file of `stamp`; otherwise, or when a step fails, deletes it. `staged` is closed
// either way. It may run on another thread than the stage, with the folder still open.
RecordWrite commitRecordFile(const RecordFolder& folder, const std::string& name,
                             const RecordStamp& stamp, StagedRecordFile& staged);

// Closes a staged file that is not to be committed, and deletes it.
void dropRecordFile(const RecordFolder& folder, StagedRecordFile& staged);

// Writes `text` to a new file beside NAME, flushed to the disk, and gives it NAME in one step,
// replacing the old file, while NAME still holds the file of `stamp`: a run killed meanwhile
// leaves the record whole. The new file has the record's mode (Linux: exactly, whatever the
// umask), and its owner and group where the run may set them (as root). A record of several
// hard links is replaced by a new file of one: its other names keep the old text.
inline RecordWrite replaceRecordFile(const RecordFolder& folder, const std::string& name,
                                     const std::string& text, const RecordStamp& stamp) {
  StagedRecordFile staged;
  RecordWrite done = stageRecordFile(folder, name, text, stamp, staged);
  if (done.changed || !done.problem.empty()) return done;
  return commitRecordFile(folder, name, stamp, staged);
}

// The new file's name until it takes the record's: ".modtidy-", 16 lowercase hex digits of
// `random` and ".tmp". A random name, so that no two runs meet at one (under Wine every process
// is number 32), and a short one whatever the record's name, so that it fits where the record
// does. It ends neither in .jar (NeoForge loads every *.jar of mods/, dot-files too) nor in
// .pw.toml (Prism reads those).
inline std::string recordTemporaryName(uint64_t random) {
  std::string name = ".modtidy-";
  for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(random >> shift) & 15];
  return name + ".tmp";
}

// Whether NAME is unmistakably such a file: of recordTemporaryName's form, or of the form
// earlier versions gave, ".modtidy-PID-NAME.tmp" with NAME a record's.
inline bool isRecordTemporaryName(std::string_view name) {
  constexpr std::string_view lead = ".modtidy-", tail = ".tmp";
  if (!name.starts_with(lead) || !name.ends_with(tail)) return false;
  std::string_view middle = name.substr(lead.size(), name.size() - lead.size() - tail.size());
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto isHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); };
  if (middle.size() == 16 && std::all_of(middle.begin(), middle.end(), isHex)) return true;
  const size_t digits = middle.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || middle[digits] != '-') return false;
  const std::string_view record = middle.substr(digits + 1);
  return record == "instance.json" || record == "minecraftinstance.json" ||
         (record.size() > 8 && record.ends_with(".pw.toml"));
}

// A temporary file of replaceRecordFile that a stopped run left.
struct LeftoverTemporary {
  std::string name;     // its name in the folder
  std::string problem;  // the system's text when it could not be deleted, else ""
};

// Finds the regular files of `folder` whose names isRecordTemporaryName takes (a link of such a
// name is not one, and is not followed), and deletes each when `remove`. A folder that cannot be
// listed has none to say.
std::vector<LeftoverTemporary> clearLeftoverTemporaries(const RecordFolder& folder, bool remove);

// Deletes NAME of `folder`; returns the system's text when it cannot, else "".
std::string removeRecordFile(const RecordFolder& folder, const std::string& name);
