// run.cpp - the run: the command line, the rename pass, then the removal pass, the hints after
// its lines, and the preview a double click shows first.
#include "run/run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "folder/folder_view.h"
#include "os/process.h"
#include "os/system_folder.h"
#include "os/system_record_store.h"
#include "run/log.h"
#include "run/options.h"
#include "run/pass.h"
#include "run/record_keeper.h"
#include "text/control_bytes.h"

namespace {

constexpr std::string_view jarSuffix = ".jar";

// The threads that read jars: `jobs`, fewer where the limit of open files would not leave room
// for them. Each holds up to two files (the jar, and the spill file of a large directory), and
// the run keeps 64 for itself and its records' writes.
unsigned readingThreads(unsigned jobs) {
  constexpr unsigned kept = 64;
  const unsigned limit = openFileLimit();
  if (limit <= kept + 2) return 1;
  return std::min(jobs, (limit - kept) / 2);
}

// "N renamed, M removed", and ", K kept" and ", F failed" when there are any.
std::string counts(const PassEnd& end) {
  std::string text =
      std::to_string(end.renamed) + " renamed, " + std::to_string(end.removed) + " removed";
  if (end.kept > 0) text += ", " + std::to_string(end.kept) + " kept";
  if (end.failed > 0) text += ", " + std::to_string(end.failed) + " failed";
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

constexpr std::string_view closeTheGame = "close the game and the launcher, then run again";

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
struct FolderEnd {
  int status = 0;
  bool listed = false;   // ./mods was listed, and the pass ran to its end
  bool changes = false;  // a jar was renamed or went
};

// One pass over ./mods as `options` ask: the run, or with -n its preview, on a folder listed, a
// view and records of its own.
FolderEnd tidyFolder(SystemFolder& system, const Options& options, unsigned threads) {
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
  Pass pass(folder, system, options.noRecords ? nullptr : &records, options, threads,
            standardErrorLog());
  const PassEnd end = pass.run(listing);
  if (end.ended) return {end.status, false, false};
  if (options.dryRun) {
    info("dry run:", counts(end) + ",", "nothing changed");
  } else if (options.verbose) {
    info(counts(end));
  }
  if (end.heldJarPassedOver) hint(closeTheGame);
  return {end.status, true, end.renamed + end.removed > 0};
}

}  // namespace

int tidy(const std::vector<std::string_view>& arguments) {
  auto [options, usage] = parseOptions(arguments);
  if (usage) return commandLineError(usage, true);
  if (options.help) return print(helpText());
  if (options.version) return print(versionText());
  if (Error e = enterDirectories(options.directories)) return commandLineError(e, false);

  SystemFolder system;
  const unsigned threads = readingThreads(jobsToRun(options));
  system.setListingThreads(threads);
  if (!startedByDoubleClick() || options.dryRun) return tidyFolder(system, options, threads).status;
  // A double click gives no chance to read a preview first, and a run without -v names no jar
  // it deletes: the window shows the preview, and the run only once the player asks for it,
  // with every deletion named.
  Options previewOptions = options;
  previewOptions.dryRun = true;
  const FolderEnd previewed = tidyFolder(system, previewOptions, threads);
  if (!previewed.listed) return previewed.status;
  if (!previewed.changes) {
    writeStandardError("Tidying would change nothing in this folder.\n");
    return previewed.status;
  }
  if (!askForEnter("Press Enter to tidy this folder, or close this window to leave it as it is.")) {
    return previewed.status;
  }
  // The run starts afresh: its listing, records and run-wide lists are its own.
  options.verbose = true;
  return tidyFolder(system, options, threads).status;
}
