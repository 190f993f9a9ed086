// folder_changes.cpp - the rules of the run's renames and removals, made through the folder's
// primitives so that the run and its preview decide alike.
#include "folder/folder_changes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// The reason of every change refused because a name holds another file than the run expects.
constexpr std::string_view fileReplaced = "file replaced during the run";

bool holdsNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Whether a rename flag failed because the file system or the kernel lacks it, not the call.
bool flagUnsupported(SystemCall call) { return call.errnum == EINVAL || call.errnum == ENOSYS; }

// Whether link(2) failed because the file system has no hard links (link(2): EPERM; some FUSE
// file systems answer EOPNOTSUPP or ENOSYS).
bool linksUnsupported(SystemCall call) {
  return call.errnum == EPERM || call.errnum == EOPNOTSUPP || call.errnum == ENOSYS;
}

// Returns "CALL ./mods/NAME...: REASON", built in one allocation. A new name can hold a display
// name of megabytes, so its path is made only inside the text, never beside the name.
Error describe(std::string_view call, std::initializer_list<std::string_view> names,
               std::string_view reason) {
  size_t length = call.size() + 2 + reason.size();
  for (std::string_view name : names) length += 1 + modsPrefix.size() + name.size();
  std::string text;
  text.reserve(length);
  text.append(call);
  for (std::string_view name : names) text.append(" ").append(modsPrefix).append(name);
  text.append(": ").append(reason);
  return Error{std::move(text)};
}

// systemError's texts for the folder's names: "CALL ./mods/NAME: <system's text>" and
// "CALL ./mods/OLD ./mods/NEW: <system's text>".
Error nameError(std::string_view call, std::string_view name, SystemCall failed) {
  return describe(call, {name}, systemText(failed));
}
Error namesError(std::string_view call, std::string_view oldName, std::string_view newName,
                 SystemCall failed) {
  return describe(call, {oldName, newName}, systemText(failed));
}

Error fileExists(std::string_view oldName, std::string_view newName) {
  return namesError("rename", oldName, newName, SystemCall{EEXIST});
}

Error renameReplaced(std::string_view oldName, std::string_view newName) {
  return describe("rename", {oldName, newName}, fileReplaced);
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

Result<Renamed> FolderChanges::renameMod(std::string_view oldName, std::string_view newName,
                                         FileIdentity read, ModKey mod) {
  // A C string would silently cut the name at its NUL and rename to another file.
  if (holdsNul(oldName) || holdsNul(newName)) {
    return {Renamed::moved, namesError("rename", oldName, newName, SystemCall{EINVAL})};
  }

  // The file is looked at before it moves. Another file than the one read, put under OLD by
  // another program meanwhile, would be named after a jar it is not, and recorded as a file
  // this run may replace or remove: it is left where it is. Should one come after this look,
  // what is recorded is the file read, which no later check then matches, so the run ends
  // rather than losing anything.
  FolderEntry moving = folder_.look(oldName);
  if (moving.errnum != 0) return {Renamed::moved, nameError("lstat", oldName, moving.call())};
  if (moving.identity != read) return {Renamed::moved, renameReplaced(oldName, newName)};

  if (oldName != newName && otherFormExists(oldName, newName)) return {Renamed::kept, {}};

  Result<Renamed> result{Renamed::moved, {}};
  if (oldName == newName) {
    if (SystemCall call = folder_.renameReplacing(oldName, newName)) {
      result.err = namesError("rename", oldName, newName, call);
    }
  } else if (auto produced = produced_.find(newName); produced != produced_.end()) {
    result = renameOntoProduced(oldName, newName, moving, produced->second, mod);
  } else if (auto [taken, err] = renameUnlessTaken(oldName, newName, moving); taken) {
    result = renameOntoTaken(oldName, newName, moving);
  } else {
    result.err = std::move(err);
  }
  if (result.err || result.value == Renamed::kept) return result;
  if (oldName != newName) {
    ++renamedCount_;
    if (auto moved = produced_.find(oldName); moved != produced_.end()) produced_.erase(moved);
  }
  if (result.value == Renamed::replaced) ++removedCount_;
  produced_.insert_or_assign(std::string(newName),
                             Produced{moving, std::string(mod.loader), std::string(mod.id)});
  return result;
}

Result<Renamed> FolderChanges::renameOntoProduced(std::string_view oldName,
                                                  std::string_view newName,
                                                  const FolderEntry& moving, const Produced& there,
                                                  ModKey mod) {
  // Two jars of one mod for one loader under one name are duplicates, and the later one stays.
  // Any other jar there is a mod of its own (a Forge and a NeoForge build of one mod, two mods
  // of one name): replacing it would lose it. A link is never replaced and never replaces: the
  // file it points to may be the one it would replace.
  if (moving.identity == there.entry.identity) {
    return renameOntoSameFile(oldName, newName, moving,
                              moving.isRegularFile && there.entry.isRegularFile &&
                                  !equalIgnoringAsciiCase(oldName, newName));
  }
  if (moving.isRegularFile && there.entry.isRegularFile && there.loader == mod.loader &&
      there.id == mod.id) {
    auto [went, err] = replace(oldName, newName, moving, there.entry.identity);
    return {went ? Renamed::replaced : Renamed::moved, std::move(err)};
  }
  FolderEntry occupant = folder_.look(newName);
  if (occupant.errnum == 0 && occupant.identity == there.entry.identity) return {Renamed::kept, {}};
  if (occupant.errnum != ENOENT) return {Renamed::moved, fileExists(oldName, newName)};
  // The jar put there is gone meanwhile, and the name is free, unless something else came.
  return {Renamed::moved, renameOntoFree(oldName, newName, moving)};
}

std::string_view FolderChanges::otherLoaderOfSameMod(std::string_view newName, ModKey mod,
                                                     bool movingIsRegularFile) const {
  const auto there = produced_.find(newName);
  if (there == produced_.end() || !movingIsRegularFile || !there->second.entry.isRegularFile ||
      there->second.id != mod.id || there->second.loader == mod.loader) {
    return {};
  }
  return there->second.loader;
}

Result<Renamed> FolderChanges::renameOntoTaken(std::string_view oldName, std::string_view newName,
                                               const FolderEntry& moving) {
  FolderEntry occupant = folder_.look(newName);
  if (occupant.errnum != 0) return {Renamed::moved, fileExists(oldName, newName)};
  if (occupant.identity == moving.identity) {
    // Two entries of the listing are two names, whatever the file system's letter case.
    return renameOntoSameFile(oldName, newName, moving,
                              moving.isRegularFile && occupant.isRegularFile && listed(newName));
  }
  if (moving.isRegularFile && occupant.isRegularFile &&
      folder_.sameContents(oldName, moving.identity, newName, occupant.identity)) {
    // A jar downloaded again beside its tidied copy: the two hold the same bytes, so replacing
    // the copy loses nothing, and the run goes on.
    auto [went, err] = replace(oldName, newName, moving, occupant.identity);
    return {went ? Renamed::replaced : Renamed::moved, std::move(err)};
  }
  // A file this run has not put there, and may not have read: another mod, maybe. Where the
  // file system matches names without regard to letter case, it may be a jar of another name,
  // which the line then names, so that the two are not taken for one.
  std::string_view variant = caseVariantHolding(newName, occupant.identity);
  if (!variant.empty()) {
    std::string reason = systemText(SystemCall{EEXIST});
    reason.append(" as ").append(modsPrefix).append(variant);
    reason.append(", a name that differs only in letter case");
    return {Renamed::moved, describe("rename", {oldName, newName}, reason)};
  }
  return {Renamed::moved, fileExists(oldName, newName)};
}

std::string_view FolderChanges::caseVariantHolding(std::string_view name,
                                                   FileIdentity occupant) const {
  auto holds = [&](std::string_view other) {
    if (other == name || !equalIgnoringAsciiCase(other, name)) return false;
    FolderEntry entry = folder_.look(other);
    return entry.errnum == 0 && entry.identity == occupant;
  };
  for (const auto& [produced, there] : produced_) {
    if (holds(produced)) return produced;
  }
  if (listing_ != nullptr) {
    for (const std::string& listedName : *listing_) {
      if (holds(listedName)) return listedName;
    }
  }
  return {};
}

Result<Renamed> FolderChanges::renameOntoSameFile(std::string_view oldName,
                                                  std::string_view newName,
                                                  const FolderEntry& moving, bool twoNames) {
  if (twoNames) {
    // A hard link: rename(2) between two names of one file does nothing, and the jar would stay
    // loadable under its old name beside its new one. The old name goes, so the file is under
    // the new name alone, as after any rename; nothing else is lost.
    if (folder_.look(oldName).identity != moving.identity) {
      return {Renamed::moved, renameReplaced(oldName, newName)};
    }
    if (SystemCall call = folder_.unlink(oldName)) {
      return {Renamed::moved, nameError("unlink", oldName, call)};
    }
    return {Renamed::moved, {}};
  }
  // On a case-insensitive file system a name that differs only in letter case is the same
  // entry: renaming onto it loses nothing, and deleting the other name would delete the jar.
  if (SystemCall call = folder_.renameReplacing(oldName, newName)) {
    return {Renamed::moved, namesError("rename", oldName, newName, call)};
  }
  return {Renamed::moved, {}};
}

FolderEntry FolderChanges::expectedAt(std::string_view name, const FolderEntry& listed) const {
  auto produced = produced_.find(name);
  return produced != produced_.end() ? produced->second.entry : listed;
}

void FolderChanges::setListing(const std::vector<std::string>& names) {
  listing_ = &names;
  disabledNameSeen_ = std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name.size() >= disabledJarSuffix.size() &&
           equalIgnoringAsciiCase(
               std::string_view(name).substr(name.size() - disabledJarSuffix.size()),
               disabledJarSuffix);
  });
}

bool FolderChanges::otherFormExists(std::string_view oldName, std::string_view newName) {
  // A launcher that finds X.jar beside X.jar.disabled takes them for one mod twice: Prism renames
  // the disabled one to X.jar.duplicate. The two forms of one name are kept apart, whichever of
  // them the rename would make.
  std::string other;
  if (newName.ends_with(disabledJarSuffix)) {
    disabledNameSeen_ = true;
    other = newName.substr(0, newName.size() - disabledSuffix.size());
  } else if (!disabledNameSeen_) {
    // No disabled jar was listed or made: only another program could have put one there since
    // the listing, and a folder without one is spared a look at every rename.
    return false;
  } else if (newName.ends_with(".jar")) {
    other.reserve(newName.size() + disabledSuffix.size());
    other.append(newName).append(disabledSuffix);
  } else {
    return false;
  }
  return other != oldName && folder_.look(other).errnum == 0;
}

bool FolderChanges::listed(std::string_view name) const {
  return listing_ != nullptr &&
         std::binary_search(listing_->begin(), listing_->end(), name, std::less<>());
}

Result<std::string_view> FolderChanges::refuseTooLongName(std::string_view oldName,
                                                          FileIdentity read) {
  // The checks of renameMod, in its order, up to its first system call on NEW.
  if (holdsNul(oldName)) return {std::strerror(EINVAL), {}};
  FolderEntry moving = folder_.look(oldName);
  if (moving.errnum != 0) return {{}, nameError("lstat", oldName, moving.call())};
  return {moving.identity != read ? fileReplaced : std::strerror(ENAMETOOLONG), {}};
}

Result<bool> FolderChanges::renameUnlessTaken(std::string_view oldName, std::string_view newName,
                                              const FolderEntry& moving) {
  SystemCall call = folder_.renameNoReplace(oldName, newName);
  if (!call) return {false, {}};
  if (call.errnum == EEXIST) return {true, {}};
  if (!flagUnsupported(call)) return {false, namesError("rename", oldName, newName, call)};
  // The file system cannot rename without replacing: a hard link fails on a taken name just as
  // atomically, and the old name is then unlinked, while it still holds the jar: a file put
  // there since the link is another program's, and stays.
  call = folder_.link(oldName, newName);
  if (call.errnum == EEXIST) return {true, {}};
  if (!call) {
    if (folder_.look(oldName).identity != moving.identity) return {false, {}};
    SystemCall unlinked = folder_.unlink(oldName);
    if (!unlinked) return {false, {}};
    // Undo the link, so the jar stays under its old name only; should that fail too, the jar is
    // under both names, and nothing is lost.
    if (folder_.look(newName).identity == moving.identity) {
      (void)folder_.unlink(newName);  // the failure reported is the one that stopped the rename
    }
    return {false, nameError("unlink", oldName, unlinked)};
  }
  if (!linksUnsupported(call)) return {false, namesError("link", oldName, newName, call)};
  // Neither way exists here (some FUSE file systems): the name is checked to be free, then a
  // plain rename moves the jar. A file put under NEW between the two would be replaced; this
  // window is the one such a file system leaves.
  FolderEntry occupant = folder_.look(newName);
  if (occupant.errnum == 0) return {true, {}};
  if (occupant.errnum != ENOENT) return {false, nameError("lstat", newName, occupant.call())};
  if ((call = folder_.renameReplacing(oldName, newName))) {
    return {false, namesError("rename", oldName, newName, call)};
  }
  return {false, {}};
}

Error FolderChanges::renameOntoFree(std::string_view oldName, std::string_view newName,
                                    const FolderEntry& moving) {
  auto [taken, err] = renameUnlessTaken(oldName, newName, moving);
  return taken ? fileExists(oldName, newName) : std::move(err);
}

Result<bool> FolderChanges::replace(std::string_view oldName, std::string_view newName,
                                    const FolderEntry& moving, FileIdentity replaced) {
  SystemCall call = folder_.exchange(oldName, newName);
  if (flagUnsupported(call)) {
    // No RENAME_EXCHANGE here: the name is checked to hold the file it should, then replaced
    // with a plain rename. A file put under NEW between the two would be lost; this window is
    // the one such a file system leaves.
    FolderEntry occupant = folder_.look(newName);
    if (occupant.errnum == 0 && occupant.identity != replaced) {
      return {false, fileExists(oldName, newName)};
    }
    if (occupant.errnum != 0 && occupant.errnum != ENOENT) {
      return {false, nameError("lstat", newName, occupant.call())};
    }
    if ((call = folder_.renameReplacing(oldName, newName))) {
      return {false, namesError("rename", oldName, newName, call)};
    }
    return {occupant.errnum == 0, {}};
  }
  if (call.errnum == ENOENT && folder_.look(oldName).errnum == 0) {
    // The file recorded under NEW is gone: the name is free, unless something else came.
    return {false, renameOntoFree(oldName, newName, moving)};
  }
  if (call) return {false, namesError("rename", oldName, newName, call)};

  // The exchange put the jar under NEW and what NEW held under OLD. That is deleted only when it
  // is the file expected there, and the jar the file that was looked at.
  FolderEntry displaced = folder_.look(oldName), arrived = folder_.look(newName);
  if (displaced.errnum == 0 && displaced.identity == replaced && arrived.errnum == 0 &&
      arrived.identity == moving.identity) {
    if ((call = folder_.unlink(oldName))) return {false, nameError("unlink", oldName, call)};
    return {true, {}};
  }
  // Another program changed one of the names meanwhile: both go back, and its file is kept.
  if ((call = folder_.exchange(oldName, newName))) {
    return {false, namesError("rename", newName, oldName, call)};
  }
  return {false, fileExists(oldName, newName)};
}

Error FolderChanges::removeMod(std::string_view name) {
  // A C string would silently cut the name at its NUL and delete another file.
  if (holdsNul(name)) return nameError("remove", name, SystemCall{EINVAL});
  // The check comes just before the unlink: no call deletes a name only while it holds a given
  // file, so a file put there between the two would still go. That window is as short as the
  // system allows.
  FolderEntry entry = folder_.look(name);
  if (entry.errnum != 0) return nameError("remove", name, entry.call());
  auto produced = produced_.find(name);
  if (produced == produced_.end() || produced->second.entry.identity != entry.identity) {
    return describe("remove", {name}, fileReplaced);
  }
  if (SystemCall call = folder_.unlink(name)) return nameError("remove", name, call);
  produced_.erase(produced);
  ++removedCount_;
  return {};
}
