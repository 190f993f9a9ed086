// main.cpp - the entry point: the command line, the rename pass, then the removal pass.
#include <climits>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control_bytes.h"
#include "folder_view.h"
#include "log.h"
#include "mod_reader.h"
#include "mods_folder.h"
#include "options.h"
#include "outdated.h"
#include "unicode.h"

namespace {

constexpr std::string_view jarSuffix = ".jar";

bool isJarName(std::string_view name) {
  // Case-sensitive on purpose: "X.JAR" is skipped, and ".jar" itself is a jar.
  return name.size() >= jarSuffix.size() &&
         name.substr(name.size() - jarSuffix.size()) == jarSuffix;
}

// The kernel refuses a path of this many bytes or more (ENAMETOOLONG) before any file system
// sees it.
constexpr size_t refusedPathLength = PATH_MAX;

// A jar's canonical name, or, when that would be refusedPathLength bytes or more, the mod it
// would be made of, for the fatal line: such a name is not made, since no rename can take it.
struct NewName {
  std::string name;
  ModInfo refused;
};

// Reads the jar `file` of the folder open at `folderHandle` and returns its new name, or nothing
// when no loader's descriptor names it. What readMod hands back is dropped here, before the
// rename, unless the name is refused: a display name can be megabytes long, and the run's
// records hold it already. `path` takes the jar's path, ./mods/FILE, for the lines that name
// it; one buffer serves every jar of the run.
std::optional<NewName> canonicalName(int folderHandle, const std::string& file, std::string& path) {
  path.assign(modsPrefix).append(file);
  ModInfo mod = readMod(folderHandle, file, path);
  if (mod.loader.empty()) return std::nullopt;
  if (jarFileNameReaches(mod.name, mod.version, refusedPathLength)) {
    return NewName{{}, std::move(mod)};
  }
  return NewName{jarFileName(mod.name, mod.version), {}};
}

// Ends the run as renaming ./mods/FILE to the canonical name of `mod`, which the kernel refuses,
// would: with "rename ./mods/FILE ./mods/NEW: File name too long", or the error that comes before
// it. NEW is written as it is made, never held whole.
[[noreturn]] void refuseRename(FolderChanges& changes, const std::string& file, const ModInfo& mod,
                               FileIdentity read) {
  std::string_view reason;
  if (Error e = changes.refuseTooLongName(file, read, reason)) fatal("[RENAME MOD]", e);
  const LogPieces text = [&](const std::function<void(std::string_view)>& write) {
    for (std::string_view piece : {std::string_view("rename "), modsPrefix, std::string_view(file),
                                   std::string_view(" "), modsPrefix}) {
      write(piece);
    }
    writeJarFileName(mod.name, mod.version, write);
    write(": ");
    write(reason);
  };
  fatal("[RENAME MOD]", text);
}

// `folderHandle` is ./mods opened once, which every jar is read through. Adds the new name of
// each Fabric jar to `fabricFiles`, in the order of fabricMods.
void renameMods(FolderChanges& changes, const FolderReader& folder, int folderHandle,
                std::vector<std::string>& fabricFiles) {
  auto [files, err] = folder.list();
  if (err) fatal("[READ DIR]", err);

  std::string path;
  for (const std::string& file : files) {
    if (!isJarName(file)) {
      info("[SKIP]", file);
      continue;
    }
    // The file is read where it was listed, by the run and the preview alike: no rename of an
    // earlier entry has changed its bytes, since a rename replaces only a name this run
    // produced, a name of the same file, or a file of the same bytes. It is looked at first, so
    // that the rename can tell that it moves the file read.
    FileIdentity read = folder.look(file).identity;
    std::optional<NewName> newName = canonicalName(folderHandle, file, path);
    if (!newName) {
      info("Unsupported Loader", file);
      continue;
    }
    if (!newName->refused.loader.empty()) refuseRename(changes, file, newName->refused, read);
    if (Error e = changes.renameMod(file, newName->name, read)) fatal("[RENAME MOD]", e);
    info("[RENAME MOD]", file, ">>", newName->name);
    // The jar's record went into fabricMods: the removal pass finds its file by this name.
    if (fabricFiles.size() < fabricMods.size()) fabricFiles.push_back(std::move(newName->name));
  }
}

// The run deletes silently; the preview names each file it would delete. `fabricFiles` are the
// new names of the jars of fabricMods.
void removeOutdatedFabricMods(FolderChanges& changes, const std::vector<std::string>& fabricFiles,
                              bool namingEach) {
  for (const std::string& file : outdatedFabricJars(fabricMods, fabricFiles)) {
    if (Error e = changes.removeMod(file)) fatal("[REMOVE MOD]", e);
    if (namingEach) info("[REMOVE MOD]", file);
  }
}

// Writes a command-line error as the shell's tools do; returns the usage error's status.
int commandLineError(const Error& err, bool pointToHelp) {
  // The text holds an argument or a folder's name as given: a line feed in it would forge a
  // line of its own, and a NUL would cut it short.
  std::fprintf(stderr, "modtidy: %s\n", escapeControlBytes(err.text).c_str());
  if (pointToHelp) std::fputs("Try 'modtidy --help'.\n", stderr);
  return 2;
}

int print(const std::string& text) {
  (void)std::fputs(text.c_str(), stdout);  // nowhere left to report a failing standard output
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  // A log read by `modtidy 2>&1 | head -1` is closed after its first line: SIGPIPE would end the
  // run there, with the later jars not handled. A failed write of a line changes nothing else.
  (void)std::signal(SIGPIPE, SIG_IGN);
  auto [options, usage] = parseOptions(std::vector<std::string_view>(argv + 1, argv + argc));
  if (usage) return commandLineError(usage, true);
  if (options.help) return print(helpText());
  if (options.version) return print(versionText());
  if (Error e = enterDirectories(options.directories)) return commandLineError(e, false);

  SystemFolder system;
  FolderView preview(system);
  ModsFolder& folder = options.dryRun ? static_cast<ModsFolder&>(preview) : system;
  FolderChanges changes(folder);
  std::vector<std::string> fabricFiles;
  renameMods(changes, folder, system.handle(), fabricFiles);
  removeOutdatedFabricMods(changes, fabricFiles, options.dryRun);
  if (options.dryRun) {
    info("dry run:", std::to_string(changes.renamedCount()) + " renamed,",
         std::to_string(changes.removedCount()) + " removed,", "nothing changed");
  }
  return 0;
}
