// mods_folder.h - the folder the run changes, and the rules of every change it makes there.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "error.h"

// The folder the tool works on, and the prefix that makes a path of a file name in it.
inline constexpr std::string_view modsDir = "./mods";
inline constexpr std::string_view modsPrefix = "./mods/";

// Returns "./mods/" + name.
std::string modPath(std::string_view name);

// Which file a name holds: two names hold the same file when both numbers are equal.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What a folder holds under one name, looked at without following a link.
struct FolderEntry {
  int errnum = 0;  // 0: the name exists; otherwise why it cannot be looked at (ENOENT: absent)
  FileIdentity identity;
  bool isFolder = false;

  // Returns the entry of a name that cannot be looked at, ENOENT for one that does not exist.
  static FolderEntry failed(int errnum) {
    FolderEntry entry;
    entry.errnum = errnum;
    return entry;
  }
};

// The folder's read-only side. A preview holds nothing more, so it cannot change the folder.
class FolderReader {
 public:
  virtual ~FolderReader() = default;
  // Returns the names of every entry but "." and "..", sorted byte-wise. Each entry is looked
  // at without following links; one that vanished meanwhile is left out. Returns
  // "open ./mods: ...", "readdir ./mods: ..." or "lstat ./mods/NAME: ..." on failure.
  virtual Result<std::vector<std::string>> list() const = 0;
  // Returns what NAME holds, or the errno of looking at it.
  virtual FolderEntry look(std::string_view name) const = 0;
};

// The folder's primitives, each one system call's effect. Every returns 0, or the errno value
// that call fails with. Names hold no NUL byte (FolderChanges refuses those first).
class ModsFolder : public FolderReader {
 public:
  // rename(2): NEW, if it exists, is replaced. When both names hold one file nothing changes.
  virtual int renameReplacing(std::string_view oldName, std::string_view newName) = 0;
  // The same, but EEXIST when anything exists under NEW; the check and the rename are one step.
  virtual int renameNoReplace(std::string_view oldName, std::string_view newName) = 0;
  // remove(3): deletes a file, or an empty folder.
  virtual int remove(std::string_view name) = 0;
};

// ./mods itself, changed with the system's own calls.
class SystemFolder final : public ModsFolder {
 public:
  // `dir` is the folder's path; the run's is ./mods, a test may give another.
  explicit SystemFolder(std::string dir = std::string(modsDir));
  Result<std::vector<std::string>> list() const override;
  FolderEntry look(std::string_view name) const override;
  int renameReplacing(std::string_view oldName, std::string_view newName) override;
  int renameNoReplace(std::string_view oldName, std::string_view newName) override;
  int remove(std::string_view name) override;

 private:
  std::string path(std::string_view name) const;
  std::string dir_;
};

// Every change the run makes to the folder, with its rules. The run and its preview both make
// their changes here, the run on a SystemFolder and the preview on a FolderView, so a rule is
// written once and the preview decides exactly as the run does.
class FolderChanges {
 public:
  explicit FolderChanges(ModsFolder& folder) : folder_(folder) {}

  // Renames ./mods/OLD to ./mods/NEW. Replaces an existing NEW only when an earlier rename of
  // this run produced it, or NEW is the same file as OLD; otherwise returns
  // "rename ./mods/OLD ./mods/NEW: File exists". A NUL in either name gives "Invalid argument".
  Error renameMod(std::string_view oldName, std::string_view newName);

  // Removes ./mods/NAME (a file, or an empty folder). Returns "remove ./mods/NAME: ..." on
  // failure.
  Error removeMod(std::string_view name);

  // Returns how many renames changed a name, and how many files were removed, so far.
  size_t renamedCount() const { return renamedCount_; }
  size_t removedCount() const { return removedCount_; }

 private:
  bool sameFile(std::string_view a, std::string_view b) const;

  ModsFolder& folder_;
  // The names this run's renames produced: only these may be replaced by a later rename, so
  // that a file the run has not read is never lost.
  std::unordered_set<std::string> produced_;
  size_t renamedCount_ = 0;
  size_t removedCount_ = 0;
};
