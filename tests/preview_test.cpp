// preview_test.cpp - the preview against the run it predicts: the same lines, the same exit
// status, and the folder the run leaves is the one the preview's lines describe. Also on folders
// that hold links, hard links, copies and mods of one name for other loaders, made at random.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "mod_jars.h"
#include "testing/class_file_writer.h"
#include "tool_run.h"

namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

struct PreviewCase {
  const char* label;
  std::function<void(const std::string& mods)> fill;
  int status;  // of both
};
void PrintTo(const PreviewCase& row, std::ostream* os) { *os << row.label; }

const PreviewCase previewCases[] = {
    {"LaterEntryUnderTheNewName",
     [](const std::string& mods) {
       fabricJar(mods + "/b.jar", "z", "1");
       fabricJar(mods + "/z-1.jar", "Other", "5");
     },
     1},
    {"UnsupportedJarUnderTheNewName",
     [](const std::string& mods) {
       writeJar(mods + "/A-1.jar", "", "");
       fabricJar(mods + "/b.jar", "A", "1");
     },
     1},
    {"FolderUnderTheNewName",
     [](const std::string& mods) {
       fabricJar(mods + "/b.jar", "z", "1");
       ASSERT_TRUE(makeFolder(mods + "/z-1.jar"));
     },
     1},
    // The second jar replaces the name the first one's rename produced; a newer version then
    // makes that one file outdated.
    {"ReplacedName",
     [](const std::string& mods) {
       fabricJar(mods + "/a.jar", "M", "1");
       fabricJar(mods + "/b.jar", "M", "1");
       fabricJar(mods + "/c.jar", "M", "2");
     },
     0},
    {"FabricOneQuiltOneFabricTwo",
     [](const std::string& mods) {
       fabricJar(mods + "/a.jar", "M", "1");
       quiltJar(mods + "/b.jar", "M", "1");
       fabricJar(mods + "/c.jar", "M", "2");
     },
     0},
    // A copy downloaded again replaces its tidied copy of the same bytes; the tidied copy is
    // then read again, where it was listed.
    {"RedownloadBesideItsTidiedCopy",
     [](const std::string& mods) {
       std::string jar = fabricJar(mods + "/a.jar", "m", "1");
       writeFile(mods + "/m-1.jar", jar);
       fabricJar(mods + "/z.jar", "m", "2");
     },
     0},
    {"FatalJarInTheMiddle",
     [](const std::string& mods) {
       fabricJar(mods + "/a.jar", "A", "1");
       writeJar(mods + "/b.jar", "fabric.mod.json", R"({"name": 1})");
       fabricJar(mods + "/c.jar", "C", "1");
     },
     1},
    // Only the system knows this limit; the view asks it about every name it has not changed.
    {"NewNameTooLong",
     [](const std::string& mods) {
       fabricJar(mods + "/a.jar", "A", "1");
       fabricJar(mods + "/b.jar", std::string(300, 'n'), "1");
     },
     1},
    {"EveryKindOfEntry",
     [](const std::string& mods) {
       fabricJar(mods + "/M-1.0.jar", "M", "1.0");  // already canonical
       fabricJar(mods + "/m-beta.jar", "M", "1.1-beta");
       fabricJar(mods + "/m-new.jar", "M", "1.1");
       fabricJar(mods + "/n.jar", "N", "0.9.0");
       fabricJar(mods + "/n2.jar", "N", "0.10.0_beta");  // of another kind: neither goes
       writeJar(mods + "/forge.jar", "META-INF/mods.toml",
                "[[mods]]\nmodId='f'\nversion='2'\ndisplayName='Forged'\n");
       writeJar(mods + "/library.jar", "", "");
       writeFile(mods + "/README.txt", "r");
       ASSERT_TRUE(makeFolder(mods + "/configs"));
     },
     0},
};

// Returns the old and new name of a "[RENAME MOD] OLD >> NEW" line; false for any other line.
bool renameLine(const std::string& line, std::string& oldName, std::string& newName) {
  const std::string tag = "[RENAME MOD] ";
  size_t arrow = line.find(" >> ");
  if (!line.starts_with(tag) || arrow == std::string::npos) return false;
  oldName = line.substr(tag.size(), arrow - tag.size());
  newName = line.substr(arrow + 4);
  return true;
}

// Applies the log's renames and the preview's removals to `files`, as the run would.
Files applyLog(Files files, const Lines& lines) {
  const std::string removed = "[REMOVE MOD] ";
  std::string oldName, newName;
  for (const std::string& line : lines) {
    if (renameLine(line, oldName, newName)) {
      std::string contents = files[oldName];
      files.erase(oldName);
      files[newName] = contents;
    } else if (line.starts_with(removed) && line.find(" replaced by ") == std::string::npos) {
      files.erase(line.substr(removed.size()));
    }
  }
  return files;
}

// Whether a line of the run is a fatal one, which -k goes past.
bool isFatalLine(const std::string& line) {
  for (const char* tag :
       {"[READ DIR] ", "[READ ZIP] ", "[READ FROM] ", "[DECODE FABRIC MOD] ", "[DECODE QUILT MOD] ",
        "[DECODE FORGE MOD] ", "[OUT OF MEMORY] ", "[REMOVE MOD] remove "}) {
    if (line.starts_with(tag)) return true;
  }
  std::string oldName, newName;
  return line.starts_with("[RENAME MOD] ") && !renameLine(line, oldName, newName) &&
         !line.starts_with("[RENAME MOD] keep ");
}

struct PreviewAndRun {
  ToolRun preview, run;
};

// Runs the preview in previewDir and the run in runDir, two folders that hold the same, both
// with `args`, and checks that the preview changed nothing and predicted the run; returns both.
PreviewAndRun previewAgainstRun(const std::string& previewDir, const std::string& runDir,
                                const std::vector<std::string>& args) {
  const std::string previewMods = previewDir + "/mods", runMods = runDir + "/mods";
  Files before = folderContents(previewMods);
  EXPECT_EQ(folderContents(runMods), before);

  std::vector<std::string> previewArgs = args;
  previewArgs.push_back("--dry-run");
  ToolRun preview = runTool(previewDir, {}, previewArgs);
  EXPECT_EQ(folderContents(previewMods), before);
  ToolRun run = runTool(runDir, {}, args);
  const bool keepGoing = std::find(args.begin(), args.end(), "-k") != args.end();
  EXPECT_EQ(preview.status, run.status) << preview.err << run.err;
  EXPECT_TRUE(preview.stampsOk && run.stampsOk);
  EXPECT_EQ(preview.out + run.out, "");

  // The preview's own lines: the jars it names as going, and its last line after a complete
  // run.
  Lines predicted, removals;
  for (const std::string& line : preview.lines) {
    bool named = line.starts_with("[REMOVE MOD] ") && !line.starts_with("[REMOVE MOD] remove ");
    (named ? removals : predicted).push_back(line);
  }
  if (run.status == 0 || keepGoing) {
    if (predicted.empty()) {
      ADD_FAILURE() << "no last line";
      return {preview, run};
    }
    size_t renames = 0, kept = 0, failed = 0;
    std::string oldName, newName;
    for (const std::string& line : run.lines) {
      if (renameLine(line, oldName, newName) && oldName != newName) ++renames;
      if (line.starts_with("[RENAME MOD] keep ")) ++kept;
      if (isFatalLine(line)) ++failed;
    }
    EXPECT_EQ(predicted.back(), "dry run: " + std::to_string(renames) + " renamed, " +
                                    std::to_string(removals.size()) + " removed" +
                                    (kept > 0 ? ", " + std::to_string(kept) + " kept" : "") +
                                    (failed > 0 ? ", " + std::to_string(failed) + " failed" : "") +
                                    ", nothing changed");
    predicted.pop_back();
  }
  EXPECT_EQ(predicted, run.lines);
  // The run's renames, then the preview's removals, give the folder the run left.
  EXPECT_EQ(applyLog(before, preview.lines), folderContents(runMods));
  return {preview, run};
}

// Makes DIR/mods (and what beside it the folder's links point to), the same at every call.
using MakeFolder = std::function<void(const std::string& dir)>;

// The run at -j 1 and the folder it left.
struct RunAndFolder {
  ToolRun run;
  Files after;
};

// previewAgainstRun at each of comparedJobs, each time on two folders that `make` makes, and
// checks that each -j previewed and ran as -j 1 did, line for line, and left the folder that -j 1
// left; returns the run at -j 1 and its folder.
RunAndFolder previewAgainstRunAtEachJobs(const MakeFolder& make,
                                         const std::vector<std::string>& args = {}) {
  PreviewAndRun first;
  Files firstAfter;
  for (const std::string& jobs : comparedJobs) {
    SCOPED_TRACE("-j " + jobs);
    ScratchDir previewDir, runDir;
    make(previewDir.path());
    make(runDir.path());
    std::vector<std::string> withJobs = args;
    withJobs.insert(withJobs.end(), {"-j", jobs});
    PreviewAndRun both = previewAgainstRun(previewDir.path(), runDir.path(), withJobs);
    Files after = folderContents(runDir / "mods");
    if (jobs == comparedJobs.front()) {
      first = both;
      firstAfter = after;
      continue;
    }
    EXPECT_EQ(both.preview.status, first.preview.status);
    EXPECT_EQ(both.preview.lines, first.preview.lines);
    EXPECT_EQ(both.preview.hints, first.preview.hints);
    EXPECT_EQ(both.run.status, first.run.status);
    EXPECT_EQ(both.run.lines, first.run.lines);
    EXPECT_EQ(both.run.hints, first.run.hints);
    EXPECT_EQ(after, firstAfter);
  }
  return {first.run, firstAfter};
}

class PreviewPredicts : public testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewPredicts, TheRunMadeAfterwards) {
  const PreviewCase& row = GetParam();
  ScratchDir source;
  std::string sourceMods = source / "mods";
  ASSERT_TRUE(makeFolder(sourceMods));
  row.fill(sourceMods);
  ToolRun run = previewAgainstRunAtEachJobs([&](const std::string& dir) {
                  // Links are copied as links.
                  std::filesystem::copy(sourceMods, dir + "/mods",
                                        std::filesystem::copy_options::recursive |
                                            std::filesystem::copy_options::copy_symlinks);
                }).run;
  EXPECT_EQ(run.status, row.status) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewPredicts, testing::ValuesIn(previewCases),
                         [](const auto& row) { return std::string(row.param.label); });

// One entry of a folder that a test makes twice, byte for byte alike: a file of `bytes`, a link
// whose text is `link`, or a second name (a hard link) of the earlier entry `sameFileAs`.
struct Entry {
  std::string name;
  std::string bytes = "";
  std::string link = "";
  std::string sameFileAs = "";
};

// ./mods and, beside it, ./store, where links may point from outside the folder.
struct Folder {
  std::vector<Entry> mods;
  std::vector<Entry> store = {};
};

// Whether the folder holds a symbolic link, which the tests do not make on Windows.
bool holdsLinks(const Folder& folder) {
  for (const auto* entries : {&folder.mods, &folder.store}) {
    for (const Entry& entry : *entries) {
      if (!entry.link.empty()) return true;
    }
  }
  return false;
}

void make(const Folder& folder, const std::string& dir) {
  for (const char* sub : {"mods", "store"}) {
    ASSERT_TRUE(makeFolder(dir + "/" + sub));
  }
  auto fill = [&](const std::vector<Entry>& entries, const std::string& at) {
    for (const Entry& entry : entries) {
      std::string path = at + "/" + entry.name;
      if (!entry.link.empty()) {
        ASSERT_TRUE(makeSymlink(entry.link, path)) << path;
      } else if (!entry.sameFileAs.empty()) {
        ASSERT_TRUE(makeHardLink(at + "/" + entry.sameFileAs, path)) << path;
      } else {
        writeFile(path, entry.bytes);
      }
    }
  };
  fill(folder.store, dir + "/store");
  fill(folder.mods, dir + "/mods");
}

std::string describe(const Folder& folder) {
  std::string text;
  for (const Entry& entry : folder.mods) {
    text += "  " + entry.name +
            (!entry.link.empty()         ? " -> " + entry.link
             : !entry.sameFileAs.empty() ? " = " + entry.sameFileAs
                                         : " (" + std::to_string(entry.bytes.size()) + " bytes)") +
            "\n";
  }
  return text;
}

// A jar whose bytes do not depend on where it is written; jars of one `salt` and descriptor are
// copies of each other.
std::string jar(const std::string& descriptorName, const std::string& descriptor,
                const std::string& salt = "") {
  JarBuilder builder;
  builder.deflated("net/example/Main.class", "class Main { /* " + salt + " */ }");
  builder.deflated(descriptorName, descriptor);
  return builder.bytes();
}
std::string fabric(const std::string& name, const std::string& version, const std::string& id = "x",
                   const std::string& salt = "") {
  return jar("fabric.mod.json", fabricJson(name, version, id), salt);
}
std::string quilt(const std::string& name, const std::string& version, const std::string& id,
                  const std::string& salt = "") {
  return jar("quilt.mod.json",
             R"({"quilt_loader": {"id": ")" + id + R"(", "version": ")" + version +
                 R"(", "metadata": {"name": ")" + name + R"("}}})",
             salt);
}
std::string forge(const std::string& descriptorName, const std::string& name,
                  const std::string& version, const std::string& id, const std::string& salt = "") {
  return jar(
      descriptorName,
      "[[mods]]\nmodId='" + id + "'\nversion='" + version + "'\ndisplayName='" + name + "'\n",
      salt);
}
// An older Forge jar: its @Mod class (in the 1.7.10 package or the later one), a root
// mcmod.info naming it or not, and a manifest making it a coremod.
std::string legacyForge(const std::string& name, const std::string& version, const std::string& id,
                        const std::string& salt, unsigned shape) {
  JarBuilder builder;
  if (shape % 5 == 4) {
    builder.deflated("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nFMLCorePlugin: a.P\r\n\r\n");
  }
  if (shape % 2 == 0) {
    builder.deflated("net/example/Mod" + salt + ".class",
                     modClassFile(shape % 3 == 0 ? cpwModType : forgeModType, id, name, version));
  }
  if (shape % 2 == 1 || shape % 3 == 0) {
    builder.deflated("mcmod.info", R"([{"modid": ")" + id + R"(", "name": ")" + name +
                                       R"(", "version": ")" + version + R"("}])");
  }
  return builder.bytes();
}

struct KnownCase {
  const char* label;
  Folder folder;
  int status;
  Lines lines;  // the run's
  Files after;  // the folder the run leaves
};
void PrintTo(const KnownCase& row, std::ostream* os) { *os << row.label; }

const std::string m1 = fabric("M", "1"), m2 = fabric("M", "2");
const std::string forgeBuild = forge("META-INF/mods.toml", "My Mod", "2.0", "mymod");
const std::string neoForgeBuild = forge("META-INF/neoforge.mods.toml", "My Mod", "2.0", "mymod");
const std::string otherMod = fabric("M", "1", "other");
const std::string slashVersion = fabric("M", "1/", "x", "b");
const std::string newer = fabric("M", "1.5");

const KnownCase knownCases[] = {
    // A link is renamed as a link, but never replaces a name and is never replaced: the file it
    // points to may be the very one it would replace.
    {"LinkToAJarOfTheFolderKeepsItsName",
     {{{"M-1.jar", m1}, {"z.jar", "", "M-1.jar"}}},
     0,
     {"[RENAME MOD] M-1.jar >> M-1.jar", "[RENAME MOD] keep z.jar: M-1.jar is taken"},
     {{"M-1.jar", m1}, {"z.jar", "-> M-1.jar"}}},
    {"LinkDanglingUntilARenameMakesItsTarget",
     {{{"a.jar", m1}, {"b.jar", "", "M-1.jar"}}},
     0,
     {"[RENAME MOD] a.jar >> M-1.jar", "[RENAME MOD] keep b.jar: M-1.jar is taken"},
     {{"M-1.jar", m1}, {"b.jar", "-> M-1.jar"}}},
    // The jar a link points to was renamed: the run finds nothing there, and the preview too.
    {"LinkToAJarTheRunRenamed",
     {{{"a.jar", m1}, {"b.jar", "", "a.jar"}}},
     1,
     {"[RENAME MOD] a.jar >> M-1.jar", "[READ ZIP] open ./mods/b.jar: No such file or directory"},
     {{"M-1.jar", m1}, {"b.jar", "-> a.jar"}}},
    {"LinkThroughTheFolderPathToAJarTheRunRenamed",
     {{{"a.jar", m1}, {"b.jar", "", "../mods/a.jar"}}},
     1,
     {"[RENAME MOD] a.jar >> M-1.jar", "[READ ZIP] open ./mods/b.jar: No such file or directory"},
     {{"M-1.jar", m1}, {"b.jar", "-> ../mods/a.jar"}}},
    {"LinkToAJarOutsideIsRenamedAsALink",
     {{{"s.jar", "", "../store/S.jar"}}, {{"S.jar", fabric("S", "1")}}},
     0,
     {"[RENAME MOD] s.jar >> S-1.jar"},
     {{"S-1.jar", "-> ../store/S.jar"}}},
    // Two names of one file: the old name goes, so no older version stays loadable under it.
    {"HardLinkEndsUnderTheNewNameAlone",
     {{{"A.jar", m1}, {"M-1.jar", "", "", "A.jar"}, {"b.jar", m2}}},
     0,
     {"[RENAME MOD] A.jar >> M-1.jar", "[RENAME MOD] M-1.jar >> M-1.jar",
      "[RENAME MOD] b.jar >> M-2.jar"},
     {{"M-2.jar", m2}}},
    // One mod's builds for two loaders get one name; the second is another loader's jar.
    {"ForgeAndNeoForgeBuildsOfOneModBothStay",
     {{{"mymod-forge-1.20.1-2.0.jar", forgeBuild},
       {"mymod-neoforge-1.20.1-2.0.jar", neoForgeBuild}}},
     0,
     {"Forge Mod ./mods/mymod-forge-1.20.1-2.0.jar",
      "[RENAME MOD] mymod-forge-1.20.1-2.0.jar >> My Mod-2.0.jar",
      "NeoForge Mod ./mods/mymod-neoforge-1.20.1-2.0.jar",
      "[RENAME MOD] keep mymod-neoforge-1.20.1-2.0.jar: My Mod-2.0.jar is taken by the Forge jar "
      "of the same mod"},
     {{"My Mod-2.0.jar", forgeBuild}, {"mymod-neoforge-1.20.1-2.0.jar", neoForgeBuild}}},
    // A.jar absorbs its copy under M-1.jar; B.jar, another mod of that name, keeps its own.
    {"CopyAbsorbedThenAnotherModKeepsItsName",
     {{{"A.jar", m1}, {"B.jar", otherMod}, {"M-1.jar", m1}}},
     0,
     {"[RENAME MOD] A.jar >> M-1.jar", "[RENAME MOD] keep B.jar: M-1.jar is taken",
      "[RENAME MOD] M-1.jar >> M-1.jar"},
     {{"M-1.jar", m1}, {"B.jar", otherMod}}},
    // When the listing reaches M-1.jar it holds B.jar's jar, whose version 1/ is not older than
    // 1.5: the preview reads it there too, not the copy that was on the disk.
    {"NameReadAgainHoldsTheDuplicateThatReplacedIt",
     {{{"A.jar", m1}, {"B.jar", slashVersion}, {"M-1.jar", m1}, {"z.jar", newer}}},
     0,
     {"[RENAME MOD] A.jar >> M-1.jar", "[RENAME MOD] B.jar >> M-1.jar",
      "[RENAME MOD] M-1.jar >> M-1.jar", "[RENAME MOD] z.jar >> M-1.5.jar"},
     {{"M-1.jar", slashVersion}, {"M-1.5.jar", newer}}},
};

class KnownFolders : public testing::TestWithParam<KnownCase> {};

TEST_P(KnownFolders, RunAsExpectedAndPredicted) {
  const KnownCase& row = GetParam();
  if (onWindows && holdsLinks(row.folder)) GTEST_SKIP() << "symbolic links";
  auto [run, after] =
      previewAgainstRunAtEachJobs([&](const std::string& dir) { make(row.folder, dir); });
  EXPECT_EQ(run.status, row.status) << run.err;
  EXPECT_EQ(run.lines, row.lines);
  EXPECT_EQ(after, row.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, KnownFolders, testing::ValuesIn(knownCases),
                         [](const auto& row) { return std::string(row.param.label); });

// A folder made from `seed`: a few entries of names that new names often meet (disabled jars
// and dot-names among them), each a jar of one of few mods, loaders (older Forge jars among
// them) and versions (a placeholder among them), a copy or a second name of an earlier file, a
// link inside or outside the folder (dangling or not), a file that is no archive, a jar without
// a descriptor, or one whose descriptor fails.
Folder randomFolder(unsigned seed) {
  std::mt19937 random(seed);
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  // Disabled jars beside the enabled forms of their names, and dot-names a Mac leaves.
  const std::vector<std::string> names = {
      "a.jar",     "b.jar", "c.jar",    "M-1.jar",        "M-2.jar",          "N-1.jar",
      "M-1.5.jar", "z.jar", "note.txt", "a.jar.disabled", "M-1.jar.disabled", "M-2.jar.disabled",
      "._a.jar",   ".z.jar"};
  // A placeholder version keeps the jar's name; "\u00a74M" is named "M" but is another mod's
  // name to the removal pass.
  const std::vector<std::string> versions = {"1", "2", "1.5", "1/", "@VERSION@"};
  const std::vector<std::string> modNames = {"M", "N",
                                             "\xC2\xA7"
                                             "4M"};
  auto anyJar = [&] {
    std::string name = modNames[below(modNames.size())], version = versions[below(versions.size())];
    std::string id = below(4) == 0 ? "n" : "m", salt = std::to_string(below(2));
    switch (below(8)) {
      case 0:
        return quilt(name, version, id, salt);
      case 6:
        return legacyForge(name, version, id, salt, static_cast<unsigned>(below(30)));
      case 1:
        return forge("META-INF/mods.toml", name, version, id, salt);
      case 2:
        return forge("META-INF/neoforge.mods.toml", name, version, id, salt);
      default:
        return fabric(name, version, id, salt);
    }
  };
  Folder folder;
  folder.store = {{"S.jar", fabric("S", "1")}, {"T.jar", fabric("M", "2", "m")}};
  std::vector<std::string> files;  // regular files so far
  const size_t count = 2 + below(5);
  for (size_t i = 0; i < count; ++i) {
    const std::string& name = names[below(names.size())];
    bool taken = false;
    for (const Entry& entry : folder.mods) taken = taken || entry.name == name;
    if (taken) continue;
    Entry entry{name, "", "", ""};
    size_t kind = below(100);
    if (kind < 45 || (kind < 63 && files.empty())) {
      entry.bytes = anyJar();
    } else if (kind < 55) {
      const std::string& copied = files[below(files.size())];
      for (const Entry& earlier : folder.mods) {
        if (earlier.name == copied) entry.bytes = earlier.bytes;
      }
    } else if (kind < 63) {
      entry.sameFileAs = files[below(files.size())];
    } else if (kind < 73) {
      entry.link = names[below(names.size())];
    } else if (kind < 80) {
      entry.link = below(2) == 0 ? "../store/S.jar" : "../store/T.jar";
    } else if (kind < 84) {
      entry.link = "../mods/" + names[below(names.size())];
    } else if (kind < 90) {
      entry.bytes = "not an archive";
    } else if (kind < 95) {
      entry.bytes = jar("README.md", "no descriptor");
    } else {
      entry.bytes = jar("fabric.mod.json", R"({"name": 1})");
    }
    if (entry.link.empty()) {
      for (const Entry& earlier : folder.mods) {
        if (earlier.name == entry.sameFileAs) entry.bytes = earlier.bytes;
      }
      files.push_back(name);
    }
    folder.mods.push_back(entry);
  }
  return folder;
}

// Under valgrind each run of the tool takes a second; there a few folders show the same.
size_t randomFolderCount() {
  if (const char* count = std::getenv("MODTIDY_TEST_RANDOM_FOLDERS")) return std::stoul(count);
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr ? 12 : 150;
}

// Every other folder is run with -k, which goes past the jars that end the run otherwise.
TEST(RandomFolders, PreviewPredictsTheRun) {
  for (unsigned seed = 1; seed <= randomFolderCount(); ++seed) {
    Folder folder = randomFolder(seed);
    if (onWindows && holdsLinks(folder)) continue;  // symbolic links are not made there
    std::vector<std::string> args;
    if (seed % 2 == 0) args.push_back("-k");
    SCOPED_TRACE("seed " + std::to_string(seed) + (args.empty() ? "" : " with -k") + ":\n" +
                 describe(folder));
    previewAgainstRunAtEachJobs([&](const std::string& dir) { make(folder, dir); }, args);
    if (testing::Test::HasFailure()) break;
  }
}

}  // namespace
