// rename_test.cpp - the rename pass end to end: listing, skip rules, renames and their log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <ostream>

#include "mod_jars.h"
#include "tool_run.h"

namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

using RenamePass = ModsFolderTest;

TEST_F(RenamePass, NoModsFolder) {
  ASSERT_EQ(rmdir(mods.c_str()), 0);
  ToolRun result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.lines, Lines{"[READ DIR] open ./mods: No such file or directory"});
}

TEST_F(RenamePass, ModsIsAPlainFile) {
  ASSERT_EQ(rmdir(mods.c_str()), 0);
  writeFile(mods, "not a folder");
  ToolRun result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.lines, Lines{"[READ DIR] open ./mods: Not a directory"});
}

TEST_F(RenamePass, UnreadableFolderIsReadDirAndHandlesNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  std::string jar = fabricJar(at("a.jar"), "A", "1");
  ASSERT_EQ(chmod(mods.c_str(), 0644), 0);  // readable, not searchable
  ToolRun result = run();
  ASSERT_EQ(chmod(mods.c_str(), 0755), 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.lines, Lines{"[READ DIR] lstat ./mods/a.jar: Permission denied"});
  EXPECT_EQ(folderContents(mods), (Files{{"a.jar", jar}}));
}

TEST_F(RenamePass, EmptyFolderWritesNothing) {
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

TEST_F(RenamePass, SkipsByCaseSensitiveSuffixInByteOrder) {
  writeFile(at("readme.txt"), "r");
  writeFile(at("X.JAR"), "x");
  writeFile(at("a.Jar"), "a");
  writeFile(at("ja"), "j");
  std::string dotJar = fabricJar(at(".jar"), "Dot", "1");  // exactly the suffix: a jar
  ASSERT_EQ(mkdir(at("notes").c_str(), 0755), 0);
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines, (Lines{"[RENAME MOD] .jar >> Dot-1.jar", "[SKIP] X.JAR", "[SKIP] a.Jar",
                                 "[SKIP] ja", "[SKIP] notes", "[SKIP] readme.txt"}));
  EXPECT_EQ(folderContents(mods), (Files{{"Dot-1.jar", dotJar},
                                         {"X.JAR", "x"},
                                         {"a.Jar", "a"},
                                         {"ja", "j"},
                                         {"notes", "<dir>"},
                                         {"readme.txt", "r"}}));
}

TEST_F(RenamePass, FolderNamedLikeAJarEndsTheRun) {
  ASSERT_EQ(mkdir(at("x.jar").c_str(), 0755), 0);
  std::string later = fabricJar(at("y.jar"), "Y", "1");
  ToolRun result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.lines, Lines{"[READ ZIP] read ./mods/x.jar: Is a directory"});
  EXPECT_EQ(folderContents(mods), (Files{{"x.jar", "<dir>"}, {"y.jar", later}}));
}

TEST_F(RenamePass, RenamesEveryLoaderAndReportsUnsupported) {
  std::string fabric = fabricJar(at("Zeta.jar"), "Zeta Mod", "1.0");
  std::string quilt = quiltJar(at("b.jar"), "Quilted", "0.3-beta");
  std::string forge = writeJar(at("c.jar"), "META-INF/mods.toml",
                               "[[mods]]\nmodId='f'\nversion='2'\ndisplayName='Forged'\n"
                               "[[mods]]\nmodId='g'\nversion='9'\ndisplayName='Ignored'\n");
  std::string library = writeJar(at("a.jar"), "", "");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  // Upper case sorts before lower case: "Zeta.jar" comes first.
  EXPECT_EQ(result.lines,
            (Lines{"[RENAME MOD] Zeta.jar >> Zeta Mod-1.0.jar", "Unsupported Loader a.jar",
                   "[RENAME MOD] b.jar >> Quilted-0.3-beta.jar", "Forge Mod ./mods/c.jar",
                   "[RENAME MOD] c.jar >> Forged-2.jar"}));
  EXPECT_EQ(folderContents(mods), (Files{{"Zeta Mod-1.0.jar", fabric},
                                         {"a.jar", library},
                                         {"Quilted-0.3-beta.jar", quilt},
                                         {"Forged-2.jar", forge}}));
}

TEST_F(RenamePass, NeoForgeJarIsRenamedWithItsLines) {
  std::string jar = writeJar(at("create-1.21.1.jar"), "META-INF/neoforge.mods.toml",
                             "modLoader = 'javafml'\n[[mods]]\nmodId = 'create'\n"
                             "version = '${file.jarVersion}'\ndisplayName = 'Create'\n",
                             "Manifest-Version: 1.0\r\nImplementation-Version: 6.0.4\r\n\r\n");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines, (Lines{"NeoForge Mod ./mods/create-1.21.1.jar",
                                 "[RENAME MOD] create-1.21.1.jar >> Create-6.0.4.jar"}));
  EXPECT_EQ(folderContents(mods), (Files{{"Create-6.0.4.jar", jar}}));
}

// Both versions of a mod whose descriptor says ${file.jarVersion} keep their jars: the versions
// come from the manifests, so the two names differ.
TEST_F(RenamePass, JarVersionModKeepsBothVersions) {
  const std::string toml =
      "[[mods]]\nmodId = 'clumps'\nversion = '${file.jarVersion}'\ndisplayName = 'Clumps'\n";
  std::string newer = writeJar(at("Clumps-forge-1.20.1-12.0.0.10.jar"), "META-INF/mods.toml", toml,
                               "Manifest-Version: 1.0\nImplementation-Version: 12.0.0.10\n");
  std::string older = writeJar(at("Clumps-forge-1.20.1-12.0.0.4.jar"), "META-INF/mods.toml", toml,
                               "Manifest-Version: 1.0\nImplementation-Version: 12.0.0.4\n");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines,
            (Lines{"Forge Mod ./mods/Clumps-forge-1.20.1-12.0.0.10.jar",
                   "[RENAME MOD] Clumps-forge-1.20.1-12.0.0.10.jar >> Clumps-12.0.0.10.jar",
                   "Forge Mod ./mods/Clumps-forge-1.20.1-12.0.0.4.jar",
                   "[RENAME MOD] Clumps-forge-1.20.1-12.0.0.4.jar >> Clumps-12.0.0.4.jar"}));
  EXPECT_EQ(folderContents(mods),
            (Files{{"Clumps-12.0.0.10.jar", newer}, {"Clumps-12.0.0.4.jar", older}}));
}

// A name that began with "-" would be taken for an option by every shell command.
TEST_F(RenamePass, FabricJarWithoutNameIsNamedByItsId) {
  std::string jar = writeJar(at("sodium-extra.jar"), "fabric.mod.json",
                             R"({"schemaVersion": 1, "id": "sodium-extra", "version": "0.5.4"})");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines, Lines{"[RENAME MOD] sodium-extra.jar >> sodium-extra-0.5.4.jar"});
  EXPECT_EQ(folderContents(mods), (Files{{"sodium-extra-0.5.4.jar", jar}}));
}

TEST_F(RenamePass, CanonicalNameIsRenamedOntoItself) {
  std::string jar = fabricJar(at("M-1.jar"), "M", "1");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines, Lines{"[RENAME MOD] M-1.jar >> M-1.jar"});
  EXPECT_EQ(folderContents(mods), (Files{{"M-1.jar", jar}}));
}

TEST_F(RenamePass, TwoJarsOfOneVersionEndAsTheLaterOne) {
  fabricJar(at("a.jar"), "M", "1");
  std::string later = fabricJar(at("b.jar"), "M", "1");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines,
            (Lines{"[RENAME MOD] a.jar >> M-1.jar", "[RENAME MOD] b.jar >> M-1.jar"}));
  EXPECT_EQ(folderContents(mods), (Files{{"M-1.jar", later}}));
}

TEST_F(RenamePass, NonAsciiNameAndColonAreCleaned) {
  std::string jar = fabricJar(at("cafe.jar"), "Caf\xC3\xA9: \xF0\x9F\x98\x80", "1.0/2");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines, Lines{"[RENAME MOD] cafe.jar >> Caf&#233 &#128512-1.02.jar"});
  EXPECT_EQ(folderContents(mods), (Files{{"Caf&#233 &#128512-1.02.jar", jar}}));
}

TEST_F(RenamePass, NulInNewNameIsInvalidArgument) {
  std::string jar = fabricJar(at("x.jar"), "A\\u0000B", "1");
  ToolRun result = run();
  EXPECT_EQ(result.status, 1);
  std::string newPath("./mods/A\0B-1.jar", 16);
  EXPECT_EQ(result.lines,
            Lines{"[RENAME MOD] rename ./mods/x.jar " + newPath + ": Invalid argument"});
  EXPECT_EQ(folderContents(mods), (Files{{"x.jar", jar}}));
}

// A file this run did not put under the new name is never replaced, whatever it is and wherever
// it stands in the listing. The jar renamed is b.jar, of mod MOD version 1.
struct OccupiedCase {
  const char* label;
  std::string mod;
  // Puts something at `path`, the new name; returns what folderContents shows for it.
  std::function<std::string(const std::string& path)> occupy;
  std::vector<std::string> lines;
};
void PrintTo(const OccupiedCase& row, std::ostream* os) { *os << row.label; }

const OccupiedCase occupiedCases[] = {
    {"LaterEntry",
     "z",
     [](const std::string& path) { return fabricJar(path, "Other", "5"); },
     {"[RENAME MOD] rename ./mods/b.jar ./mods/z-1.jar: File exists"}},
    {"UnsupportedJar",
     "A",
     [](const std::string& path) { return writeJar(path, "", ""); },
     {"Unsupported Loader A-1.jar",
      "[RENAME MOD] rename ./mods/b.jar ./mods/A-1.jar: File exists"}},
    {"Folder",
     "z",
     [](const std::string& path) {
       EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
       return std::string("<dir>");
     },
     {"[RENAME MOD] rename ./mods/b.jar ./mods/z-1.jar: File exists"}},
};

class NewNameOccupied : public RenamePass, public testing::WithParamInterface<OccupiedCase> {};
TEST_P(NewNameOccupied, KeepsWhatIsThere) {
  const OccupiedCase& row = GetParam();
  const std::string newName = row.mod + "-1.jar";
  std::string jar = fabricJar(at("b.jar"), row.mod, "1");
  std::string occupant = row.occupy(at(newName));
  ToolRun result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.lines, row.lines);
  EXPECT_EQ(folderContents(mods), (Files{{"b.jar", jar}, {newName, occupant}}));
}
INSTANTIATE_TEST_SUITE_P(Cases, NewNameOccupied, testing::ValuesIn(occupiedCases),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(RenamePass, HardLinkUnderTheNewNameIsTheSameFile) {
  std::string jar = fabricJar(at("a.jar"), "m", "1");
  ASSERT_EQ(link(at("a.jar").c_str(), at("m-1.jar").c_str()), 0);
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  // rename(2) leaves two links to one file as they are; nothing is lost either way.
  EXPECT_EQ(result.lines,
            (Lines{"[RENAME MOD] a.jar >> m-1.jar", "[RENAME MOD] m-1.jar >> m-1.jar"}));
  EXPECT_EQ(folderContents(mods)["m-1.jar"], jar);
}

// Where renameat2 cannot rename without replacing (EINVAL) or is missing (ENOSYS), a hard link
// and an unlink of the old name do the rename, and the link's EEXIST keeps what is there.
struct FallbackCase {
  const char* label;
  int renameErrno;
  bool occupied;     // another jar already stands under the new name, m-1.jar
  bool unlinkFails;  // unlinking ./mods/a.jar fails, so the link must be undone
  std::string line;  // the one line of the run
  bool renamed;      // a.jar ends as m-1.jar
};
void PrintTo(const FallbackCase& row, std::ostream* os) { *os << row.label; }

const FallbackCase fallbackCases[] = {
    {"LinkAndUnlink", EINVAL, false, false, "[RENAME MOD] a.jar >> m-1.jar", true},
    {"NoRenameat2", ENOSYS, false, false, "[RENAME MOD] a.jar >> m-1.jar", true},
    {"ExistingNameKept", EINVAL, true, false,
     "[RENAME MOD] rename ./mods/a.jar ./mods/m-1.jar: File exists", false},
    {"FailedUnlinkUndoesTheLink", EINVAL, false, true,
     "[RENAME MOD] rename ./mods/a.jar ./mods/m-1.jar: Operation not permitted", false},
};

class RenameFallback : public RenamePass, public testing::WithParamInterface<FallbackCase> {};
TEST_P(RenameFallback, RenamesOrKeepsBothNames) {
  const FallbackCase& row = GetParam();
  std::string jar = fabricJar(at("a.jar"), "m", "1");
  std::string other;
  if (row.occupied) other = writeJar(at("m-1.jar"), "", "");  // listed after a.jar
  Environment env = {{"MODTIDY_TEST_RENAMEAT2_ERRNO", std::to_string(row.renameErrno)}};
  if (row.unlinkFails) env.emplace_back("MODTIDY_TEST_UNLINK_FAILS", "./mods/a.jar");
  ToolRun result = run(preloading(MODTIDY_RENAME_FALLBACK_PRELOAD, env));
  EXPECT_EQ(result.status, row.renamed ? 0 : 1);
  EXPECT_EQ(result.lines, Lines{row.line});
  Files expected;
  if (row.renamed) {
    expected["m-1.jar"] = jar;
  } else {
    expected["a.jar"] = jar;
    if (row.occupied) expected["m-1.jar"] = other;
  }
  EXPECT_EQ(folderContents(mods), expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, RenameFallback, testing::ValuesIn(fallbackCases),
                         [](const auto& row) { return std::string(row.param.label); });

// A hard link to the jar under its new name is the same file: the fallback's link then meets
// EEXIST, and the plain rename leaves the two links as they are.
TEST_F(RenamePass, FallbackMeetingAHardLinkRenamesPlainly) {
  std::string jar = fabricJar(at("a.jar"), "m", "1");
  ASSERT_EQ(link(at("a.jar").c_str(), at("m-1.jar").c_str()), 0);
  ToolRun result = run(preloading(MODTIDY_RENAME_FALLBACK_PRELOAD,
                                  {{"MODTIDY_TEST_RENAMEAT2_ERRNO", std::to_string(EINVAL)}}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines,
            (Lines{"[RENAME MOD] a.jar >> m-1.jar", "[RENAME MOD] m-1.jar >> m-1.jar"}));
  EXPECT_EQ(folderContents(mods)["m-1.jar"], jar);
}

TEST_F(RenamePass, FailureStopsBeforeLaterEntries) {
  std::string bad = writeJar(at("a.jar"), "fabric.mod.json", "{\"name\": 1}");
  std::string later = fabricJar(at("b.jar"), "B", "1");
  ToolRun result = run();
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(result.lines.size(), 2u);
  EXPECT_EQ(result.lines[0], "[DECODE ERROR] ./mods/a.jar");
  EXPECT_EQ(result.lines[1].rfind("[DECODE FABRIC MOD] ", 0), 0u) << result.lines[1];
  EXPECT_EQ(folderContents(mods), (Files{{"a.jar", bad}, {"b.jar", later}}));
}

}  // namespace
