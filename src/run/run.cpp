// run.cpp - the run: the command line, the rename pass, then the removal pass, the hints after
// its lines, and the preview a double click shows first.
#include "run/run.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "folder/folder_changes.h"
#include "folder/folder_view.h"
#include "mod/jar_file_name.h"
#include "mod/outdated.h"
#include "mod/placeholder.h"
#include "os/process.h"
#include "os/system_folder.h"
#include "os/system_record_store.h"
#include "run/log.h"
#include "run/mod_reader.h"
#include "run/options.h"
#include "run/record_keeper.h"
#include "text/control_bytes.h"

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

// A jar's canonical name and the mod it names, or, when that name would be refusedPathLength
// bytes or more, the mod it would be made of, for the fatal line: such a name is not made, since
// no rename can take it.
struct NewName {
  std::string name;
  std::string loader, id;
  ModInfo refused;
  bool nameless = false;  // neither name nor id leaves a character: the name would be "-V.jar"
  std::optional<std::string> placeholder;  // the version, which its build never filled in
  bool loadsByName = false;  // a legacy coremod or tweaker, whose name sets its load order
};

// Reads the jar `file` of `folder` and returns its new name, or nothing when no loader's
// descriptor names it. What readMod hands back is dropped here, before the rename, unless the
// name is refused: a display name can be megabytes long, and the run's records hold it already.
// `path` takes the jar's path, ./mods/FILE, for the lines that name it; one buffer serves every
// jar of the run. A disabled jar's new name has `suffix` (".disabled") after it.
std::optional<NewName> canonicalName(const FolderReader& folder, const std::string& file,
                                     const FolderEntry& expected, std::string& path,
                                     std::string_view suffix) {
  path.assign(modsPrefix).append(file);
  ModInfo mod = readMod(folder, file, expected, path);
  if (mod.loader.empty()) return std::nullopt;
  if (mod.loadsByName) {
    NewName kept;
    kept.loadsByName = true;
    return kept;
  }
  // Minecraft's formatting codes colour the name in game and are no part of it. The run's
  // records keep the name as the descriptor gives it, which the removal pass compares.
  removeFormattingCodes(mod.name);
  if (jarFileNameDropsName(mod.name)) mod.name = withoutFormattingCodes(mod.id);
  if (jarFileNameDropsName(mod.name)) return NewName{{}, {}, {}, {}, true, {}};
  // Every build of such a mod would get the one name, and the removal pass could not order them.
  if (isPlaceholderVersion(mod.version)) {
    NewName kept;
    kept.placeholder = std::move(mod.version);
    return kept;
  }
  if (jarFileNameReaches(mod.name, mod.version, refusedPathLength - suffix.size())) {
    return NewName{{}, {}, {}, std::move(mod), false, {}};
  }
  return NewName{jarFileName(mod.name, mod.version).append(suffix),
                 std::move(mod.loader),
                 std::move(mod.id),
                 {},
                 false,
                 {}};
}

// The loader's own name for its tag: "Fabric", "Quilt", "Forge", "NeoForge".
std::string_view loaderName(std::string_view tag) {
  if (tag == "fabric") return "Fabric";
  if (tag == "quilt") return "Quilt";
  if (tag == "forge") return "Forge";
  if (tag == "neoforge") return "NeoForge";
  return tag;
}

// Ends the run as renaming ./mods/FILE to the canonical name of `mod`, which the kernel refuses,
// would: with "rename ./mods/FILE ./mods/NEW: File name too long", or the error that comes before
// it. NEW is written as it is made, never held whole.
[[noreturn]] void refuseRename(FolderChanges& changes, const std::string& file, const ModInfo& mod,
                               FileIdentity read, std::string_view suffix) {
  // Not a structured binding: clang 14 cannot capture one in a lambda.
  Result<std::string_view> refused = changes.refuseTooLongName(file, read);
  if (refused.err) fatal("[RENAME MOD]", refused.err);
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
  fatal("[RENAME MOD]", text);
}

// One run, or its preview: the folder it changes, the new names of the Fabric jars (in the order
// of fabricMods) for the removal pass, and what -v's last line counts.
struct Run {
  FolderChanges& changes;
  const FolderReader& folder;
  const Options& options;
  RecordKeeper* records;  // none with --no-records
  std::vector<std::string> fabricFiles;
  size_t kept = 0;
  size_t failed = 0;  // fatal lines that -k went past

  // The preview names each jar that goes, and so does the run with -v.
  bool namesEachJarThatGoes() const { return options.dryRun || options.verbose; }

  // Runs `handle` for one jar. A fatal line it writes ends the run, or with -k only that jar's
  // handling, which is then counted as failed. The run ends once the records changed so far in
  // memory are written: the jars renamed before it are renamed in their records too.
  template <typename Handle>
  void forOneJar(const Handle& handle) {
    try {
      FatalLinesGoOn goOn(options.keepGoing || records != nullptr);
      handle();
    } catch (const JarFailed&) {
      if (!options.keepGoing) {
        if (records != nullptr) records->passDone();
        endProcess(1);
      }
      ++failed;
    }
  }

  void renameMods(const Listing& listing);
  void renameMod(const std::string& file, const FolderEntry& listed, std::string& path,
                 bool disabled);
  void removeOutdatedFabricMods();
  std::string counts() const;
};

void Run::renameMods(const Listing& listing) {
  changes.setListing(listing.names);
  std::string path;
  for (size_t i = 0; i < listing.names.size(); ++i) {
    const std::string& file = listing.names[i];
    const JarKind kind = jarKindOf(file);
    if (kind == JarKind::none) {
      info("[SKIP]", file);
      continue;
    }
    const size_t fabricBefore = fabricMods.size();
    forOneJar([&] { renameMod(file, listing.entries[i], path, kind == JarKind::disabled); });
    if (records != nullptr) records->keepUp();
    // A jar that failed, or kept its name, neither outdates another nor is outdated: it is not
    // under its own name. Nor is a disabled jar: a disabled copy is often the rollback a player
    // keeps, and it outdates no enabled one.
    if (fabricMods.size() > fabricFiles.size() || kind == JarKind::disabled) {
      fabricMods.resize(fabricBefore);
    }
  }
}

void Run::renameMod(const std::string& file, const FolderEntry& listed, std::string& path,
                    bool disabled) {
  // The file is read as the folder holds it by now, through the preview's view too: a rename of
  // an earlier entry may have put another jar of the same mod under this name. What it holds is
  // known from the listing and the renames, so the rename can tell that it moves the file read,
  // and the read that it reads the file listed.
  const FolderEntry expected = changes.expectedAt(file, listed);
  const FileIdentity read = expected.identity;
  const size_t fabricBefore = fabricMods.size();
  const std::string_view suffix = disabled ? disabledSuffix : std::string_view();
  std::optional<NewName> newName = canonicalName(folder, file, expected, path, suffix);
  if (!newName) {
    info("Unsupported Loader", file);
    return;
  }
  if (newName->loadsByName) {
    // Packs rename coremods on purpose ("zz_" before the name) to order them.
    info("[RENAME MOD]", "keep", file + ":", "a coremod, whose file name sets its load order");
    ++kept;
    return;
  }
  if (newName->nameless) {
    // A file name that begins with "-" is taken for an option by every shell command.
    info("[RENAME MOD]", "keep", file + ":", "the mod has no name and no id");
    ++kept;
    return;
  }
  if (newName->placeholder) {
    // In pieces: a version can be megabytes long, and is not copied to be logged.
    const std::string_view version = *newName->placeholder;
    const LogPieces value = [&](const std::function<void(std::string_view)>& write) {
      write("(");
      write(version);
      write(")");
    };
    info("[RENAME MOD]", "keep", file + ":", "its version is a placeholder", value);
    ++kept;
    return;
  }
  if (!newName->refused.loader.empty()) refuseRename(changes, file, newName->refused, read, suffix);
  const ModKey mod{newName->loader, newName->id};
  auto [renamed, e] = changes.renameMod(file, newName->name, read, mod);
  if (e) fatal("[RENAME MOD]", e);
  if (renamed == Renamed::kept) {
    // A player who sees only "is taken" deletes the jar as a leftover, and the build of the
    // mod that the game's loader needs is gone.
    const std::string_view other =
        changes.otherLoaderOfSameMod(newName->name, mod, expected.isRegularFile);
    if (other.empty()) {
      info("[RENAME MOD]", "keep", file + ":", newName->name, "is taken");
    } else {
      info("[RENAME MOD]", "keep", file + ":", newName->name, "is taken by the", loaderName(other),
           "jar of the same mod");
    }
    ++kept;
    return;
  }
  info("[RENAME MOD]", file, ">>", newName->name);
  if (renamed == Renamed::replaced && namesEachJarThatGoes()) {
    info("[REMOVE MOD]", newName->name, "replaced by", file);
  }
  if (records != nullptr) {
    if (file != newName->name) {
      const bool enabledFormExists =
          disabled &&
          folder.look(std::string_view(file).substr(0, file.size() - disabledSuffix.size()))
                  .errnum == 0;
      records->renamed(file, newName->name, renamed == Renamed::replaced, enabledFormExists);
    }
  }
  // The jar's record went into fabricMods: the removal pass finds its file by this name.
  if (fabricMods.size() > fabricBefore && !disabled) {
    fabricFiles.push_back(std::move(newName->name));
  }
}

void Run::removeOutdatedFabricMods() {
  for (const std::string& file : outdatedFabricJars(fabricMods, fabricFiles)) {
    forOneJar([&] {
      if (Error e = changes.removeMod(file)) fatal("[REMOVE MOD]", e);
      if (namesEachJarThatGoes()) info("[REMOVE MOD]", file);
      if (records != nullptr) records->removed(file);
    });
  }
}

// "N renamed, M removed", and ", K kept" and ", F failed" when there are any.
std::string Run::counts() const {
  std::string text = std::to_string(changes.renamedCount()) + " renamed, " +
                     std::to_string(changes.removedCount()) + " removed";
  if (kept > 0) text += ", " + std::to_string(kept) + " kept";
  if (failed > 0) text += ", " + std::to_string(failed) + " failed";
  return text;
}

// Whether the working folder looks like a mods folder itself: it is named mods and holds a
// regular file whose name ends in ".jar". A player who ran the tool from inside it meant its
// parent.
bool looksLikeModsFolder() {
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  if (error || here.filename() != "mods") return false;
  // The names in the system's own form: a Windows name need not convert to a narrow string.
  const std::filesystem::path::string_type suffix = std::filesystem::path(jarSuffix).native();
  for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
    const std::filesystem::path::string_type name = entry.path().filename().native();
    if (name.ends_with(suffix) && entry.is_regular_file(error) && !entry.is_symlink(error)) {
      return true;
    }
  }
  return false;
}

// The hint lines: after the line that ends the run, a plain line of what the player can do about
// it, as a command-line error is written.
void hint(std::string_view text) { writeStandardError("modtidy: " + std::string(text) + "\n"); }

// A player who double-clicked the exe has no command line to type a command into.
constexpr std::string_view moveTheExe =
    "move modtidy.exe into the folder that holds mods, and start it there";

// The hint after "[READ DIR]": the folder is ./mods itself, or an instance folder whose game
// folder holds the mods (Prism's ".minecraft", MultiMC's "minecraft"); none otherwise.
void hintAtUnlistedFolder() {
  std::string text;
  if (looksLikeModsFolder()) {
    text = "this looks like a mods folder; run 'modtidy -C ..' to tidy it";
  } else {
    for (std::string_view game : {".minecraft", "minecraft"}) {
      std::error_code error;
      if (std::filesystem::is_directory(std::filesystem::path(game) / "mods", error)) {
        text = "the mods of this instance are in " + std::string(game) + "/mods; run 'modtidy -C " +
               std::string(game) + "'";
        break;
      }
    }
  }
  if (text.empty()) return;
  hint(startedByDoubleClick() ? moveTheExe : text);
}

// What the hint after a fatal line depends on: -k, and whether a line -k went past was about a
// jar another program holds open, which the run's end then names once.
struct FatalLineHints {
  bool keepGoing = false;
  bool heldJarPassedOver = false;
} fatalLineHints;

constexpr std::string_view closeTheGame = "close the game and the launcher, then run again";

// The lines about a jar that cannot be read, which -k would go past.
bool isUnreadJarLine(std::string_view tag) {
  for (std::string_view unread : {"[READ ZIP]", "[READ FROM]", "[DECODE FABRIC MOD]",
                                  "[DECODE QUILT MOD]", "[DECODE FORGE MOD]", "[OUT OF MEMORY]"}) {
    if (tag == unread) return true;
  }
  return false;
}

void hintAfterFatalLine(std::initializer_list<LogOperand> line, bool endsTheRun) {
  if (line.size() == 0) return;
  const std::string_view tag = line.begin()->text;
  const bool aboutAHeldFile = tag == "[RENAME MOD]" || tag == "[REMOVE MOD]" || tag == "[READ ZIP]";
  const bool held = aboutAHeldFile && line.size() == 2 && line.begin()[1].pieces == nullptr &&
                    heldByAnotherProgram(line.begin()[1].text);
  // Without -k every fatal line ends the run, also one that the run catches so as to write the
  // records it changed so far before it ends.
  if (!endsTheRun && fatalLineHints.keepGoing) {
    fatalLineHints.heldJarPassedOver = fatalLineHints.heldJarPassedOver || held;
  } else if (held) {
    hint(closeTheGame);
  } else if (!fatalLineHints.keepGoing && isUnreadJarLine(tag)) {
    hint("run with -k to tidy the other jars and leave this one as it is");
  }
}

// packwiz-installer downloads again, at the next launch, every file of its pack that is missing
// under the pack's own name: a tidy there makes every renamed jar a duplicate. Its packwiz.json
// beside mods/ says so, whatever --no-records says, as that is not a record the run could keep
// in step: the pack owns those names.
Error packwizKeepsThisInstance() {
  std::error_code error;
  const std::filesystem::file_status status =
      std::filesystem::symlink_status("packwiz.json", error);
  if (!std::filesystem::exists(status)) return {};
  return {
      "packwiz-installer keeps this instance (packwiz.json): its next update would download "
      "every renamed jar again; tidy it with packwiz instead, or remove packwiz.json if the "
      "pack is no longer updated"};
}

// Writes a command-line error as the shell's tools do; returns the usage error's status.
int commandLineError(const Error& err, bool pointToHelp) {
  // The text holds an argument or a folder's name as given: a line feed in it would forge a
  // line of its own, and a NUL would cut it short.
  writeStandardError("modtidy: " + escapeControlBytes(err.text) + "\n");
  if (pointToHelp) writeStandardError("Try 'modtidy --help'.\n");
  return 2;
}

int print(const std::string& text) {
  (void)std::fputs(text.c_str(), stdout);  // nowhere left to report a failing standard output
  return 0;
}

// How one pass over the folder, the run or its preview, ended.
struct PassEnd {
  int status = 0;
  bool listed = false;   // ./mods was listed
  bool changes = false;  // a jar was renamed or went
};

// One pass over ./mods as `options` ask: the run, or with -n its preview, on a folder listed, a
// view and records of its own.
PassEnd tidyFolder(SystemFolder& system, const Options& options) {
  FolderView preview(system);
  ModsFolder& folder = options.dryRun ? static_cast<ModsFolder&>(preview) : system;
  auto [listing, listErr] = folder.list();
  if (listErr) {
    info("[READ DIR]", listErr);
    hintAtUnlistedFolder();
    return {1, false, false};
  }
  if (Error e = packwizKeepsThisInstance()) {
    hint(e.text);
    return {1, false, false};
  }
  FolderChanges changes(folder);
  SystemRecordStore recordStore(system);
  RecordKeeper records(!options.dryRun, recordStore);
  if (!options.noRecords) {
    records.read();
    if (records.unreadable()) {
      hint(
          "a launcher record cannot be read, so renaming would make its launcher forget mods; "
          "mend or remove it, or run with --no-records");
      return {1, false, false};
    }
  }
  Run run{changes, folder, options, options.noRecords ? nullptr : &records, {}};
  run.renameMods(listing);
  if (!options.noRecords) records.passDone();
  run.removeOutdatedFabricMods();
  if (!options.noRecords) records.passDone();
  if (options.dryRun) {
    info("dry run:", run.counts() + ",", "nothing changed");
  } else if (options.verbose) {
    info(run.counts());
  }
  if (fatalLineHints.heldJarPassedOver) hint(closeTheGame);
  return {run.failed > 0 ? 1 : 0, true, changes.renamedCount() + changes.removedCount() > 0};
}

}  // namespace

int tidy(const std::vector<std::string_view>& arguments) {
  auto [options, usage] = parseOptions(arguments);
  if (usage) return commandLineError(usage, true);
  if (options.help) return print(helpText());
  if (options.version) return print(versionText());
  if (Error e = enterDirectories(options.directories)) return commandLineError(e, false);
  fatalLineHints.keepGoing = options.keepGoing;
  watchFatalLines(hintAfterFatalLine);

  SystemFolder system;
  if (!startedByDoubleClick() || options.dryRun) return tidyFolder(system, options).status;
  // A double click gives no chance to read a preview first, and a run without -v names no jar
  // it deletes: the window shows the preview, and the run only once the player asks for it,
  // with every deletion named.
  Options previewOptions = options;
  previewOptions.dryRun = true;
  const PassEnd previewed = tidyFolder(system, previewOptions);
  if (!previewed.listed) return previewed.status;
  if (!previewed.changes) {
    writeStandardError("Tidying would change nothing in this folder.\n");
    return previewed.status;
  }
  if (!askForEnter("Press Enter to tidy this folder, or close this window to leave it as it is.")) {
    return previewed.status;
  }
  // The run starts afresh: its listing, records and run-wide lists are its own.
  forgetModsRead();
  fatalLineHints.heldJarPassedOver = false;
  options.verbose = true;
  return tidyFolder(system, options).status;
}
