// pass.cpp - the rename pass, then the removal pass: each jar read (ahead of its turn where
// threads are given), named, renamed or kept, and its records kept in step, in listing order.
#include "run/pass.h"

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mod/jar_file_name.h"
#include "mod/outdated.h"
#include "mod/placeholder.h"
#include "os/process.h"
#include "run/read_ahead.h"
#include "run/record_keeper.h"

namespace {

constexpr std::string_view jarSuffix = ".jar";

// Which entries the rename pass reads.
enum class JarKind {
  none,      // skipped
  enabled,   // NAME.jar, which the game loads
  disabled,  // NAME.jar.disabled, as Prism, the CurseForge app and the Modrinth App disable one
};

JarKind jarKindOf(std::string_view name) {
  // Fabric and Quilt pass over every name that begins with a dot, and a Mac's AppleDouble twin
  // "._X.jar" (a few hundred bytes of metadata, no archive) would end the run: whatever such an
  // entry holds, it is no mod of this folder. Case-sensitive on purpose: "X.JAR" and
  // "X.JAR.disabled" are skipped.
  if (name.starts_with('.')) return JarKind::none;
  if (name.ends_with(jarSuffix)) return JarKind::enabled;
  if (name.ends_with(disabledJarSuffix)) return JarKind::disabled;
  return JarKind::none;
}

// The kernel refuses a path of this many bytes or more (ENAMETOOLONG) before any file system
// sees it.
constexpr size_t refusedPathLength = PATH_MAX;

// The loader's own name for its tag: "Fabric", "Quilt", "Forge", "NeoForge".
std::string_view loaderName(std::string_view tag) {
  if (tag == "fabric") return "Fabric";
  if (tag == "quilt") return "Quilt";
  if (tag == "forge") return "Forge";
  if (tag == "neoforge") return "NeoForge";
  return tag;
}

constexpr std::string_view closeTheGame = "close the game and the launcher, then run again";

// The lines about a jar that cannot be read, which -k would go past.
bool isUnreadJar(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::readZip:
    case ErrorKind::readFrom:
    case ErrorKind::decodeFabric:
    case ErrorKind::decodeQuilt:
    case ErrorKind::decodeForge:
    case ErrorKind::decodeClass:
    case ErrorKind::outOfMemory:
      return true;
    default:
      return false;
  }
}

// The lines about a jar that another program may hold open, which the system refuses to read,
// rename or delete.
bool mayBeHeld(ErrorKind kind) {
  return kind == ErrorKind::rename || kind == ErrorKind::remove || kind == ErrorKind::readZip;
}

}  // namespace

// A jar's canonical name and the mod it names, or why it keeps its name, or, when that name
// would be refusedPathLength bytes or more, the mod it would be made of, for the fatal line:
// such a name is not made, since no rename can take it.
struct Pass::JarName {
  std::string name;
  std::string loader, id;
  ModInfo refused;
  bool nameless = false;  // neither name nor id leaves a character: the name would be "-V.jar"
  std::optional<std::string> placeholder;  // the version, which its build never filled in
  bool loadsByName = false;  // a legacy coremod or tweaker, whose name sets its load order
};

namespace {

// The new name of a jar read as `mod`. What the read handed back is dropped here, before the
// rename, unless the name is refused: a display name can be megabytes long, and the run's
// records hold it already. A disabled jar's new name has `suffix` (".disabled") after it.
template <typename JarName>
JarName nameOf(ModInfo mod, std::string_view suffix) {
  JarName named;
  if (mod.loadsByName) {
    named.loadsByName = true;
    return named;
  }
  // Minecraft's formatting codes colour the name in game and are no part of it. The run's
  // records keep the name as the descriptor gives it, which the removal pass compares.
  removeFormattingCodes(mod.name);
  if (jarFileNameDropsName(mod.name)) mod.name = withoutFormattingCodes(mod.id);
  if (jarFileNameDropsName(mod.name)) {
    named.nameless = true;
    return named;
  }
  // Every build of such a mod would get the one name, and the removal pass could not order them.
  if (isPlaceholderVersion(mod.version)) {
    named.placeholder = std::move(mod.version);
    return named;
  }
  if (jarFileNameReaches(mod.name, mod.version, refusedPathLength - suffix.size())) {
    named.refused = std::move(mod);
    return named;
  }
  named.name = jarFileName(mod.name, mod.version).append(suffix);
  named.loader = std::move(mod.loader);
  named.id = std::move(mod.id);
  return named;
}

}  // namespace

PassEnd Pass::run(const Listing& listing) {
  renameMods(listing);
  if (records_ != nullptr) records_->passDone();
  if (!end_.ended) {
    removeOutdatedFabricMods();
    if (records_ != nullptr) records_->passDone();
  }
  end_.renamed = changes_.renamedCount();
  end_.removed = changes_.removedCount();
  if (!end_.ended && end_.failed > 0) end_.status = 1;
  return end_;
}

Pass::JarEnd Pass::fail(ErrorKind kind, const LogOperand& detail) {
  log_.line({errorTag(kind), detail});
  const bool held =
      mayBeHeld(kind) && detail.pieces == nullptr && heldByAnotherProgram(detail.text);
  if (options_.keepGoing) {
    end_.heldJarPassedOver = end_.heldJarPassedOver || held;
  } else if (held) {
    log_.hint(closeTheGame);
  } else if (isUnreadJar(kind)) {
    log_.hint("run with -k to tidy the other jars and leave this one as it is");
  }
  return JarEnd::failed;
}

bool Pass::goesOn(JarEnd end) {
  if (end == JarEnd::done) return true;
  if (!options_.keepGoing) {
    // The records changed so far are written as the pass ends: the jars renamed before this
    // line are renamed in their records too.
    end_.ended = true;
    end_.status = 1;
    return false;
  }
  ++end_.failed;
  return true;
}

void Pass::renameMods(const Listing& listing) {
  changes_.setListing(listing.names);
  // Only regular files are read ahead: a link is followed as the folder is at its turn, which
  // the renames before it may have changed.
  std::vector<size_t> jars;
  for (size_t i = 0; i < listing.names.size(); ++i) {
    if (jarKindOf(listing.names[i]) != JarKind::none && listing.entries[i].isRegularFile) {
      jars.push_back(i);
    }
  }
  ReadAhead ahead(disk_, listing, std::move(jars), threads_);
  for (size_t i = 0; i < listing.names.size(); ++i) {
    const std::string& file = listing.names[i];
    const JarKind kind = jarKindOf(file);
    if (kind == JarKind::none) {
      log_.info("[SKIP]", file);
      continue;
    }
    const JarEnd end =
        renameMod(file, listing.entries[i], kind == JarKind::disabled, ahead.take(i));
    if (records_ != nullptr) records_->keepUp();
    if (!goesOn(end)) return;
  }
}

Pass::JarEnd Pass::renameMod(const std::string& file, const FolderEntry& listed, bool disabled,
                             std::optional<JarRead> readAhead) {
  // The file is read as the folder holds it by now, through the preview's view too: a rename of
  // an earlier entry may have put another jar of the same mod under this name. What it holds is
  // known from the listing and the renames, so the rename can tell that it moves the file read,
  // and the read that it reads the file listed. A read ahead of its turn read the file listed:
  // it serves while that is what the name holds.
  const FolderEntry expected = changes_.expectedAt(file, listed);
  const FileIdentity read = expected.identity;
  const std::string_view suffix = disabled ? disabledSuffix : std::string_view();
  path_.assign(modsPrefix).append(file);
  const bool readAheadServes =
      readAhead && expected.isRegularFile && expected.identity == listed.identity;
  JarRead jar =
      readAheadServes ? std::move(*readAhead) : readJar(folder_, file, expected, path_, buffers_);
  readAhead.reset();
  writeReadLines(log_, jar, path_);
  if (jar.err) return fail(jar.err.kind, jar.err);
  switch (jar.loader) {
    case Loader::fabric:
      break;  // kept below, once the jar is under its new name
    case Loader::quilt:
      quiltMods_.push_back(std::move(jar.kept));
      break;
    case Loader::forge:
      forgeMods_.push_back(std::move(jar.kept));
      break;
    case Loader::neoForge:
      neoForgeMods_.push_back(std::move(jar.kept));
      break;
    case Loader::none:
      log_.info("Unsupported Loader", file);
      return JarEnd::done;
  }
  JarName newName = nameOf<JarName>(std::move(jar.mod), suffix);
  if (newName.loadsByName) {
    // Packs rename coremods on purpose ("zz_" before the name) to order them.
    log_.info("[RENAME MOD]", "keep", file + ":", "a coremod, whose file name sets its load order");
    ++end_.kept;
    return JarEnd::done;
  }
  if (newName.nameless) {
    // A file name that begins with "-" is taken for an option by every shell command.
    log_.info("[RENAME MOD]", "keep", file + ":", "the mod has no name and no id");
    ++end_.kept;
    return JarEnd::done;
  }
  if (newName.placeholder) {
    // In pieces: a version can be megabytes long, and is not copied to be logged.
    const std::string_view version = *newName.placeholder;
    const LogPieces value = [&](const std::function<void(std::string_view)>& write) {
      write("(");
      write(version);
      write(")");
    };
    log_.info("[RENAME MOD]", "keep", file + ":", "its version is a placeholder", value);
    ++end_.kept;
    return JarEnd::done;
  }
  if (!newName.refused.loader.empty()) return refuseRename(file, newName.refused, read, suffix);
  const ModKey mod{newName.loader, newName.id};
  auto [renamed, e] = changes_.renameMod(file, newName.name, read, mod);
  if (e) return fail(ErrorKind::rename, e);
  if (renamed == Renamed::kept) {
    // A player who sees only "is taken" deletes the jar as a leftover, and the build of the
    // mod that the game's loader needs is gone.
    const std::string_view other =
        changes_.otherLoaderOfSameMod(newName.name, mod, expected.isRegularFile);
    if (other.empty()) {
      log_.info("[RENAME MOD]", "keep", file + ":", newName.name, "is taken");
    } else {
      log_.info("[RENAME MOD]", "keep", file + ":", newName.name, "is taken by the",
                loaderName(other), "jar of the same mod");
    }
    ++end_.kept;
    return JarEnd::done;
  }
  log_.info("[RENAME MOD]", file, ">>", newName.name);
  if (renamed == Renamed::replaced && namesEachJarThatGoes()) {
    log_.info("[REMOVE MOD]", newName.name, "replaced by", file);
  }
  if (records_ != nullptr && file != newName.name) {
    const bool enabledFormExists =
        disabled &&
        folder_.look(std::string_view(file).substr(0, file.size() - disabledSuffix.size()))
                .errnum == 0;
    records_->renamed(file, newName.name, renamed == Renamed::replaced, enabledFormExists);
  }
  // A jar that failed, or kept its name, neither outdates another nor is outdated: it is not
  // under its own name. Nor is a disabled jar: a disabled copy is often the rollback a player
  // keeps, and it outdates no enabled one. The removal pass finds a jar's file by its new name.
  if (jar.loader == Loader::fabric && !disabled) {
    fabricMods_.push_back(std::move(jar.kept));
    fabricFiles_.push_back(std::move(newName.name));
  }
  return JarEnd::done;
}

// Ends the jar as renaming ./mods/FILE to the canonical name of `mod`, which the kernel
// refuses, would: with "rename ./mods/FILE ./mods/NEW: File name too long", or the error that
// comes before it. NEW is written as it is made, never held whole.
Pass::JarEnd Pass::refuseRename(const std::string& file, const ModInfo& mod, FileIdentity read,
                                std::string_view suffix) {
  // Not a structured binding: clang 14 cannot capture one in a lambda.
  Result<std::string_view> refused = changes_.refuseTooLongName(file, read);
  if (refused.err) return fail(ErrorKind::rename, refused.err);
  const std::string_view reason = refused.value;
  const LogPieces text = [&](const std::function<void(std::string_view)>& write) {
    for (std::string_view piece : {std::string_view("rename "), modsPrefix, std::string_view(file),
                                   std::string_view(" "), modsPrefix}) {
      write(piece);
    }
    writeJarFileName(mod.name, mod.version, write);
    write(suffix);
    write(": ");
    write(reason);
  };
  return fail(ErrorKind::rename, text);
}

void Pass::removeOutdatedFabricMods() {
  for (const std::string& file : outdatedFabricJars(fabricMods_, fabricFiles_)) {
    JarEnd end = JarEnd::done;
    if (Error e = changes_.removeMod(file)) {
      end = fail(ErrorKind::remove, e);
    } else {
      if (namesEachJarThatGoes()) log_.info("[REMOVE MOD]", file);
      if (records_ != nullptr) records_->removed(file);
    }
    if (!goesOn(end)) return;
  }
}
