// folder_changes.h - the rules of every rename and removal the run makes in the folder.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "folder/folder.h"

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
  void setListing(const std::vector<std::string>& names);

  // Renames ./mods/OLD, which held the file `read` when the jar `mod` was read, to ./mods/NEW.
  // An existing NEW is replaced only when it holds the file an earlier rename of this run put
  // there and both are regular files of one mod's jars, or when it is a regular file holding
  // exactly the bytes of OLD (a copy downloaded again). NEW is taken, and the jar kept under OLD,
  // when the other form of its name exists: X.jar.disabled for X.jar, X.jar for
  // X.jar.disabled. When NEW is another name of OLD's file
  // (a hard link), OLD goes and the file stays under NEW alone. A name this run produced that
  // holds another mod's jar, or where either is a link, keeps the jar under OLD (kept). A NEW
  // that holds anything else gives "rename ./mods/OLD ./mods/NEW: File exists" (with " as
  // ./mods/OTHER, a name that differs only in letter case" where a case-insensitive file system
  // found the jar under OTHER, a name listed or produced). When OLD holds
  // another file than `read` by now, returns
  // "rename ./mods/OLD ./mods/NEW: file replaced during the run". Other failures name the call
  // that failed ("lstat ./mods/OLD: ...", "link ./mods/OLD ./mods/NEW: ..."). A NUL in either
  // name gives "Invalid argument".
  Result<Renamed> renameMod(std::string_view oldName, std::string_view newName, FileIdentity read,
                            ModKey mod = {});

  // What renameMod(OLD, NEW, read) returns for a NEW of PATH_MAX bytes or more, which rename(2)
  // refuses before it looks at either name, without NEW being made: the REASON of
  // "rename ./mods/OLD ./mods/NEW: REASON", or an error that names OLD alone. Nothing is asked
  // of the folder but the look at OLD that renameMod makes first.
  Result<std::string_view> refuseTooLongName(std::string_view oldName, FileIdentity read);

  // Deletes ./mods/NAME when it holds the file this run put there; returns
  // "remove ./mods/NAME: file replaced during the run" when it holds another, and
  // "remove ./mods/NAME: ..." on failure.
  Error removeMod(std::string_view name);

  // What NAME holds by now, when it held `listed` as the folder was listed: a name this run
  // produced holds the file the run put there; no other listed name is changed by the run
  // before the listing reaches it.
  FolderEntry expectedAt(std::string_view name, const FolderEntry& listed) const;

  // The loader of the jar this run put under NEW when that jar is of the mod `mod` for another
  // loader (a Forge and a NeoForge build of one mod id), both regular files: why a rename of that
  // jar onto NEW kept it. Empty otherwise.
  std::string_view otherLoaderOfSameMod(std::string_view newName, ModKey mod,
                                        bool movingIsRegularFile) const;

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
  // whether NEW was found taken, or the failure.
  Result<bool> renameUnlessTaken(std::string_view oldName, std::string_view newName,
                                 const FolderEntry& moving);
  // The rename of OLD to a NEW expected to be free: "File exists" when it is taken.
  Error renameOntoFree(std::string_view oldName, std::string_view newName,
                       const FolderEntry& moving);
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
  // Whether the enabled or disabled form of NEW, other than OLD, exists.
  bool otherFormExists(std::string_view oldName, std::string_view newName);
  // Returns the name, listed or produced by this run, that differs from NAME only in ASCII
  // letter case and holds the file `occupant`: the one a case-insensitive file system (Windows,
  // macOS, a FAT drive) found under NAME; empty when there is none.
  std::string_view caseVariantHolding(std::string_view name, FileIdentity occupant) const;

  ModsFolder& folder_;
  const std::vector<std::string>* listing_ = nullptr;
  // Whether a disabled jar's name may be in the folder: one was listed (in any letter case), or
  // a rename made one. Until then an enabled jar's rename need not look for its disabled form.
  bool disabledNameSeen_ = true;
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
