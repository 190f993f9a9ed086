// mods_folder.h - the folder the run changes, and the rules of every change it makes there.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error.h"
#include "zip_reader.h"

// The folder the tool works on, and the prefix that makes a path of a file name in it.
inline constexpr std::string_view modsDir = "./mods";
inline constexpr std::string_view modsPrefix = "./mods/";

// Returns "./mods/" + name.
std::string modPath(std::string_view name);

// Which file a name holds. A file system hands an inode number freed by a deletion to the next
// file it makes (ext4 nearly always), so a file deleted and written again under one name has the
// old number: where the file system records a birth time, that tells the two apart.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t bornSeconds = 0;  // statx's STATX_BTIME; both 0 where the file system has none
  uint32_t bornNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What a folder holds under one name, looked at without following a link.
struct FolderEntry {
  int errnum = 0;  // 0: the name exists; otherwise why it cannot be looked at (ENOENT: absent)
  FileIdentity identity;
  bool isFolder = false;
  bool isRegularFile = false;  // a regular file itself, not a link to one
  bool isLink = false;         // a symbolic link, whatever it points to

  // Returns the entry of a name that cannot be looked at, ENOENT for one that does not exist.
  static FolderEntry failed(int errnum) {
    FolderEntry entry;
    entry.errnum = errnum;
    return entry;
  }
};

// What statx(2) found, asked for identityMask: the entry, its identity with the birth time
// where the file system gives one.
inline constexpr unsigned identityMask = STATX_TYPE | STATX_INO | STATX_BTIME;
FolderEntry folderEntryOf(const struct statx& info);

// The entries of a folder, each as it was looked at while the folder was listed.
struct Listing {
  std::vector<std::string> names;    // sorted byte-wise
  std::vector<FolderEntry> entries;  // entries[i]: what names[i] held
};

// The folder's read-only side. A preview holds nothing more, so it cannot change the folder.
class FolderReader {
 public:
  virtual ~FolderReader() = default;
  // Returns every entry but "." and "..", sorted byte-wise by name. Each entry is looked at
  // without following links; one that vanished meanwhile is left out. Returns
  // "open ./mods: ...", "readdir ./mods: ..." or "lstat ./mods/NAME: ..." on failure.
  virtual Result<Listing> list() const = 0;
  // Returns what NAME holds, or the errno of looking at it.
  virtual FolderEntry look(std::string_view name) const = 0;
  // Returns whether A and B are regular files (not links) of the identities given that hold the
  // same bytes; false when they differ, or either cannot be opened or read.
  virtual bool sameContents(std::string_view a, FileIdentity identityA, std::string_view b,
                            FileIdentity identityB) const = 0;
  // Returns the jar NAME holds, following links, opened for reading as the run reads it; the
  // errors name `displayPath` ("open ./mods/NAME: ...", or the archive's own). `expected` is
  // what NAME was last seen to hold: a regular file is read only when it is still that file
  // ("open ./mods/NAME: file replaced during the run").
  virtual Result<ZipArchive> openJar(std::string_view name, const std::string& displayPath,
                                     const FolderEntry& expected) const = 0;
  // readlink(2) of PATH, relative to the folder or absolute: the link's text in `target`;
  // returns 0 or the errno value.
  virtual int readLink(std::string_view path, std::string& target) const = 0;
  // Whether PATH, relative to the folder or absolute, following links, is this folder itself.
  virtual bool isFolderItself(std::string_view path) const = 0;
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

  Result<Listing> list() const override;
  FolderEntry look(std::string_view name) const override;
  bool sameContents(std::string_view a, FileIdentity identityA, std::string_view b,
                    FileIdentity identityB) const override;
  Result<ZipArchive> openJar(std::string_view name, const std::string& displayPath,
                             const FolderEntry& expected) const override;
  int readLink(std::string_view path, std::string& target) const override;
  bool isFolderItself(std::string_view path) const override;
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

// The mod a jar holds, as far as a rename needs to know it: the jar at a name this run produced
// is replaced only by another jar of the same mod, for the same loader.
struct ModKey {
  std::string_view loader;  // "fabric", "quilt", "forge" or "neoforge"
  std::string_view id;      // Fabric and Quilt "id", Forge and NeoForge the first table's modId
};

// What a rename did with the jar.
enum class Renamed {
  moved,     // it is under the new name now (or was already), and no other jar went
  replaced,  // so, and the jar that the new name held is gone: a duplicate, or a copy of it
  kept,      // the new name holds another mod's jar, or either is a link: it stays where it is
};

// Every change the run makes to the folder, with its rules. The run and its preview both make
// their changes here, the run on a SystemFolder and the preview on a FolderView, so a rule is
// written once and the preview decides exactly as the run does.
//
// The run records which file it put under each name it produced. It replaces a name only when
// the name holds the file recorded there, and removes a file only when it is the one recorded: a
// file that another program put under such a name meanwhile is never lost.
class FolderChanges {
 public:
  explicit FolderChanges(ModsFolder& folder) : folder_(folder) {}

  // The names the folder was listed with, sorted; a rename onto one of them that is another name
  // of the jar's own file is then known to be a hard link, not one name that a case-insensitive
  // file system matches two ways. The listing must outlive this object.
  void setListing(const std::vector<std::string>& names) { listing_ = &names; }

  // Renames ./mods/OLD, which held the file `read` when the jar `mod` was read, to ./mods/NEW.
  // An existing NEW is replaced only when it holds the file an earlier rename of this run put
  // there and both are regular files of one mod's jars, or when it is a regular file holding
  // exactly the bytes of OLD (a copy downloaded again). When NEW is another name of OLD's file
  // (a hard link), OLD goes and the file stays under NEW alone. A name this run produced that
  // holds another mod's jar, or where either is a link, keeps the jar under OLD (kept). A NEW
  // that holds anything else gives "rename ./mods/OLD ./mods/NEW: File exists". When OLD holds
  // another file than `read` by now, returns
  // "rename ./mods/OLD ./mods/NEW: file replaced during the run". Other failures name the call
  // that failed ("lstat ./mods/OLD: ...", "link ./mods/OLD ./mods/NEW: ..."). A NUL in either
  // name gives "Invalid argument".
  Result<Renamed> renameMod(std::string_view oldName, std::string_view newName, FileIdentity read,
                            ModKey mod = {});

  // What renameMod(OLD, NEW, read) returns for a NEW of PATH_MAX bytes or more, which rename(2)
  // refuses before it looks at either name, without NEW being made: an error that names OLD
  // alone, or else (an empty error) in `reason` the REASON of "rename ./mods/OLD ./mods/NEW:
  // REASON". Nothing is asked of the folder but the look at OLD that renameMod makes first.
  Error refuseTooLongName(std::string_view oldName, FileIdentity read, std::string_view& reason);

  // Deletes ./mods/NAME when it holds the file this run put there; returns
  // "remove ./mods/NAME: file replaced during the run" when it holds another, and
  // "remove ./mods/NAME: ..." on failure.
  Error removeMod(std::string_view name);

  // What NAME holds by now, when it held `listed` as the folder was listed: a name this run
  // produced holds the file the run put there; no other listed name is changed by the run
  // before the listing reaches it.
  FolderEntry expectedAt(std::string_view name, const FolderEntry& listed) const;

  // Returns how many renames changed a name, and how many jars went, by removal or replaced by
  // a rename, so far.
  size_t renamedCount() const { return renamedCount_; }
  size_t removedCount() const { return removedCount_; }

 private:
  // What this run put under one of the names it produced.
  struct Produced {
    FolderEntry entry;
    std::string loader, id;
  };
  // The rename of OLD to a NEW this run produced, which holds `there` if nothing changed it.
  Result<Renamed> renameOntoProduced(std::string_view oldName, std::string_view newName,
                                     const FolderEntry& moving, const Produced& there, ModKey mod);
  // The rename of OLD to a NEW found taken that this run did not produce.
  Result<Renamed> renameOntoTaken(std::string_view oldName, std::string_view newName,
                                  const FolderEntry& moving);
  // Renames OLD to NEW unless NEW exists, by the first way the file system offers; returns
  // whether NEW was found taken, with any other failure in `failure`.
  bool renameUnlessTaken(std::string_view oldName, std::string_view newName,
                         const FolderEntry& moving, Error& failure);
  // Puts the file `moving` at NEW, where the file `replaced` is, and deletes that one; ends as
  // "File exists" with both names as they were when either holds another file by then. Returns
  // whether a file went: none when NEW turned out free.
  Result<bool> replace(std::string_view oldName, std::string_view newName,
                       const FolderEntry& moving, FileIdentity replaced);
  // The rename of OLD to a NEW that holds the same file: `twoNames` when the two are known to
  // be two entries (a hard link), not one that the file system matches by either name.
  Result<Renamed> renameOntoSameFile(std::string_view oldName, std::string_view newName,
                                     const FolderEntry& moving, bool twoNames);
  bool listed(std::string_view name) const;

  ModsFolder& folder_;
  const std::vector<std::string>* listing_ = nullptr;
  // The names this run's renames produced, each with the file it put there: only these may be
  // replaced or removed, so that a file the run has not read is never lost.
  // Looked up by view: a new name can be megabytes long, and is not copied to be looked up.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };
  std::unordered_map<std::string, Produced, NameHash, std::equal_to<>> produced_;
  size_t renamedCount_ = 0;
  size_t removedCount_ = 0;
};
