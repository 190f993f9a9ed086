// mods_folder.h - the folder the run changes, and the rules of every change it makes there.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <unordered_map>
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
  bool isRegularFile = false;  // a regular file itself, not a link to one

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
  // Returns whether A and B are regular files (not links) of the identities given that hold the
  // same bytes; false when they differ, or either cannot be opened or read.
  virtual bool sameContents(std::string_view a, FileIdentity identityA, std::string_view b,
                            FileIdentity identityB) const = 0;
};

// The folder's primitives, each one system call's effect. Each returns 0, or the errno value
// that call fails with. Names hold no NUL byte (FolderChanges refuses those first).
class ModsFolder : public FolderReader {
 public:
  // rename(2): NEW, if it exists, is replaced. When both names hold one file nothing changes.
  virtual int renameReplacing(std::string_view oldName, std::string_view newName) = 0;
  // The same, but EEXIST when anything exists under NEW; the check and the rename are one step.
  // EINVAL or ENOSYS where the file system or the kernel cannot rename so (RENAME_NOREPLACE).
  virtual int renameNoReplace(std::string_view oldName, std::string_view newName) = 0;
  // Swaps what the two names hold, in one step; ENOENT unless both exist. EINVAL or ENOSYS
  // where the file system or the kernel cannot (RENAME_EXCHANGE).
  virtual int exchange(std::string_view oldName, std::string_view newName) = 0;
  // link(2) without following a link: NEW becomes a second name of what OLD holds; EEXIST when
  // NEW exists; EPERM (or EOPNOTSUPP, ENOSYS) where the file system has no hard links.
  virtual int link(std::string_view oldName, std::string_view newName) = 0;
  // unlink(2): deletes the name of a file or a link; EISDIR for a folder.
  virtual int unlink(std::string_view name) = 0;
};

// ./mods itself, changed with the system's own calls. The folder is opened once, and every call
// after that is made relative to that handle, so a ./mods that another program swaps for a link
// to another folder meanwhile is not followed: the run stays in the folder it listed.
class SystemFolder final : public ModsFolder {
 public:
  // Opens `dir`, which is also the path the errors name; the run's is ./mods, a test may give
  // another. A failure to open is list()'s error.
  explicit SystemFolder(std::string dir = std::string(modsDir));
  ~SystemFolder() override;
  SystemFolder(const SystemFolder&) = delete;
  SystemFolder& operator=(const SystemFolder&) = delete;

  // Returns the folder's descriptor, or -1 when it could not be opened.
  int handle() const { return fd_; }

  Result<std::vector<std::string>> list() const override;
  FolderEntry look(std::string_view name) const override;
  bool sameContents(std::string_view a, FileIdentity identityA, std::string_view b,
                    FileIdentity identityB) const override;
  int renameReplacing(std::string_view oldName, std::string_view newName) override;
  int renameNoReplace(std::string_view oldName, std::string_view newName) override;
  int exchange(std::string_view oldName, std::string_view newName) override;
  int link(std::string_view oldName, std::string_view newName) override;
  int unlink(std::string_view name) override;

 private:
  std::string path(std::string_view name) const;
  // Opens NAME for reading when it is a regular file (not a link) of that identity; else -1.
  int openRegular(std::string_view name, FileIdentity identity) const;

  std::string dir_;
  int fd_ = -1;
  int openErrno_ = 0;
};

// Every change the run makes to the folder, with its rules. The run and its preview both make
// their changes here, the run on a SystemFolder and the preview on a FolderView, so a rule is
// written once and the preview decides exactly as the run does.
//
// The run records which file (device and inode) it put under each name it produced. It replaces
// a name only when the name holds the file recorded there, and removes a file only when it is
// the one recorded: a file that another program put under such a name meanwhile is never lost.
class FolderChanges {
 public:
  explicit FolderChanges(ModsFolder& folder) : folder_(folder) {}

  // Renames ./mods/OLD, which held the file `read` when the jar was read, to ./mods/NEW. An
  // existing NEW is replaced only when it holds the file an earlier rename of this run put
  // there, is the same file as OLD, or is a regular file holding exactly the bytes of OLD (a copy
  // downloaded again); otherwise returns "rename ./mods/OLD ./mods/NEW: File exists". When OLD
  // holds another file than `read` by now, returns
  // "rename ./mods/OLD ./mods/NEW: file replaced during the run". Other failures name the call
  // that failed ("lstat ./mods/OLD: ...", "link ./mods/OLD ./mods/NEW: ..."). A NUL in either
  // name gives "Invalid argument".
  Error renameMod(std::string_view oldName, std::string_view newName, FileIdentity read);

  // What renameMod(OLD, NEW, read) returns for a NEW of PATH_MAX bytes or more, which rename(2)
  // refuses before it looks at either name, without NEW being made: an error that names OLD
  // alone, or else (an empty error) in `reason` the REASON of "rename ./mods/OLD ./mods/NEW:
  // REASON". Nothing is asked of the folder but the look at OLD that renameMod makes first.
  Error refuseTooLongName(std::string_view oldName, FileIdentity read, std::string_view& reason);

  // Deletes ./mods/NAME when it holds the file this run put there; returns
  // "remove ./mods/NAME: file replaced during the run" when it holds another, and
  // "remove ./mods/NAME: ..." on failure.
  Error removeMod(std::string_view name);

  // Returns how many renames changed a name, and how many files were removed, so far.
  size_t renamedCount() const { return renamedCount_; }
  size_t removedCount() const { return removedCount_; }

 private:
  // Renames OLD to NEW unless NEW exists, by the first way the file system offers; returns
  // whether NEW was found taken, with any other failure in `failure`.
  bool renameUnlessTaken(std::string_view oldName, std::string_view newName,
                         const FolderEntry& moving, Error& failure);
  // Puts the file `moving` at NEW, where the file `replaced` is, and deletes that one; ends as
  // "File exists" with both names as they were when either holds another file by then.
  Error replace(std::string_view oldName, std::string_view newName, const FolderEntry& moving,
                FileIdentity replaced);

  ModsFolder& folder_;
  // The names this run's renames produced, each with the file it put there: only these may be
  // replaced or removed, so that a file the run has not read is never lost.
  // Looked up by view: a new name can be megabytes long, and is not copied to be looked up.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };
  std::unordered_map<std::string, FileIdentity, NameHash, std::equal_to<>> produced_;
  size_t renamedCount_ = 0;
  size_t removedCount_ = 0;
};
