// pass.h - one pass over ./mods: the rename pass, then the removal pass, with the launchers'
// records kept in step; the run, or its preview on a view of the folder.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "base/descriptors.h"
#include "folder/folder.h"
#include "folder/folder_changes.h"
#include "run/log.h"
#include "run/mod_reader.h"
#include "run/options.h"
#include "zip/jar_buffers.h"

class RecordKeeper;

// What a pass did.
struct PassEnd {
  int status = 0;      // the exit status it asks for
  bool ended = false;  // a fatal line ended it (without -k): nothing after that line was done
  size_t renamed = 0, removed = 0, kept = 0;
  size_t failed = 0;               // fatal lines that -k went past
  bool heldJarPassedOver = false;  // -k went past a jar that another program holds open
};

// One pass. The folder is changed through `folder`: the system's, or a view of it for the
// preview; `disk` is the folder as it is on disk, which jars are read from ahead of their turn
// (the same as `folder` but for a preview). `records` is none with --no-records.
class Pass {
 public:
  Pass(ModsFolder& folder, const FolderReader& disk, RecordKeeper* records, const Options& options,
       unsigned threads, Log& log)
      : folder_(folder),
        disk_(disk),
        records_(records),
        options_(options),
        threads_(threads),
        log_(log),
        changes_(folder) {}

  // Renames the jars of `listing`, then removes the outdated Fabric jars, writing a line for
  // each; the records are written when each pass over the jars is done. Ends at the first
  // fatal line unless -k.
  PassEnd run(const Listing& listing);

  // The records of every jar read, by loader, in listing order: a Fabric jar's only when it was
  // renamed (or already had its name) and is not disabled, which the removal pass compares.
  const std::vector<KeptMod>& fabricMods() const { return fabricMods_; }
  const std::vector<KeptMod>& quiltMods() const { return quiltMods_; }
  const std::vector<KeptMod>& forgeMods() const { return forgeMods_; }
  const std::vector<KeptMod>& neoForgeMods() const { return neoForgeMods_; }

 private:
  struct JarName;
  // Whether a jar's handling ended on a fatal line: the line is written then.
  enum class JarEnd { done, failed };

  void renameMods(const Listing& listing);
  JarEnd renameMod(const std::string& file, const FolderEntry& listed, bool disabled,
                   std::optional<JarRead> readAhead);
  JarEnd refuseRename(const std::string& file, const ModInfo& mod, FileIdentity read,
                      std::string_view suffix);
  void removeOutdatedFabricMods();
  // Writes the fatal line of `kind` (its tag) and `detail`, and the hint after it when it ends
  // the run.
  JarEnd fail(ErrorKind kind, const LogOperand& detail);
  // Counts a jar's end: false when the pass ends here.
  bool goesOn(JarEnd end);
  bool namesEachJarThatGoes() const { return options_.dryRun || options_.verbose; }

  ModsFolder& folder_;
  const FolderReader& disk_;
  RecordKeeper* records_;
  const Options& options_;
  unsigned threads_;
  Log& log_;
  FolderChanges changes_;
  JarBuffers buffers_;  // the run's own reads, one jar at a time
  std::string path_;    // ./mods/NAME of the jar being handled
  std::vector<KeptMod> fabricMods_, quiltMods_, forgeMods_, neoForgeMods_;
  std::vector<std::string> fabricFiles_;  // the new names of fabricMods_'s jars
  PassEnd end_;
};
