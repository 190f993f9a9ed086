// rename_test.cpp - the rename pass end to end: listing, skip rules, renames and their log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  EXPECT_EQ(result.lines, Lines{"[READ DIR] open ./mods: " +
                                systemWords("No such file or directory", win32FileNotFound)});
}

TEST_F(RenamePass, ModsIsAPlainFile) {
  ASSERT_EQ(rmdir(mods.c_str()), 0);
  writeFile(mods, "not a folder");
  ToolRun result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.lines,
            Lines{"[READ DIR] open ./mods: " + systemWords("Not a directory", win32Directory)});
}

TEST_F(RenamePass, UnreadableFolderIsReadDirAndHandlesNothing) {
  if (onWindows) GTEST_SKIP() << "a POSIX mode, which Windows has not";
  if (readsEveryFolder()) GTEST_SKIP() << "root reads every folder";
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
  ASSERT_TRUE(makeFolder(at("notes")));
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
  ASSERT_TRUE(makeFolder(at("x.jar")));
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

std::string forgeToml(const std::string& id, const std::string& name, const std::string& version) {
  return "[[mods]]\nmodId = \"" + id + "\"\ndisplayName = \"" + name + "\"\nversion = \"" +
         version + "\"\n";
}

// A jar that keeps its name says why: a player who reads only "is taken" deletes the jar as a
// leftover, which may be the build of the mod that the game's loader needs.
struct KeepCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> jars;  // name and descriptor entry, in order
  std::vector<std::string> descriptors;
  Lines lines;
};
void PrintTo(const KeepCase& row, std::ostream* os) { *os << row.label; }

const KeepCase keepCases[] = {
    // The NeoForge build sorts first and takes the name; the Forge build is the same mod.
    {"ForgeBuildBesideTheNeoForgeBuild",
     {{"FarmersDelight-1.20.1-1.2.5-neoforge.jar", "META-INF/neoforge.mods.toml"},
      {"FarmersDelight-1.20.1-1.2.5.jar", "META-INF/mods.toml"}},
     {forgeToml("farmersdelight", "Farmer's Delight", "1.20.1-1.2.5"),
      forgeToml("farmersdelight", "Farmer's Delight", "1.20.1-1.2.5")},
     {"NeoForge Mod ./mods/FarmersDelight-1.20.1-1.2.5-neoforge.jar",
      "[RENAME MOD] FarmersDelight-1.20.1-1.2.5-neoforge.jar >> Farmer's Delight-1.20.1-1.2.5.jar",
      "Forge Mod ./mods/FarmersDelight-1.20.1-1.2.5.jar",
      "[RENAME MOD] keep FarmersDelight-1.20.1-1.2.5.jar: Farmer's Delight-1.20.1-1.2.5.jar is "
      "taken by the NeoForge jar of the same mod"}},
    {"QuiltBuildBesideTheFabricBuild",
     {{"a.jar", "fabric.mod.json"}, {"b.jar", "quilt.mod.json"}},
     {fabricJson("M", "1"), quiltJson("M", "1")},
     {"[RENAME MOD] a.jar >> M-1.jar",
      "[RENAME MOD] keep b.jar: M-1.jar is taken by the Fabric jar of the same mod"}},
    // Another mod of the same name and version: no loader's build of it.
    {"AnotherModOfTheSameName",
     {{"a.jar", "META-INF/mods.toml"}, {"b.jar", "META-INF/neoforge.mods.toml"}},
     {forgeToml("one", "Example mod", "1.0.0"), forgeToml("two", "Example mod", "1.0.0")},
     {"Forge Mod ./mods/a.jar", "[RENAME MOD] a.jar >> Example mod-1.0.0.jar",
      "NeoForge Mod ./mods/b.jar", "[RENAME MOD] keep b.jar: Example mod-1.0.0.jar is taken"}},
    // Neither name nor id leaves a character: the name would begin with "-", and two such mods
    // of different versions would outdate each other.
    {"NoNameAndNoId",
     {{"a.jar", "fabric.mod.json"}, {"b.jar", "fabric.mod.json"}, {"c.jar", "quilt.mod.json"}},
     {fabricJson("", "1", ""), fabricJson("???", "2", "<>"),
      R"({"quilt_loader": {"id": "", "version": "1"}})"},
     {"[RENAME MOD] keep a.jar: the mod has no name and no id",
      "[RENAME MOD] keep b.jar: the mod has no name and no id",
      "[RENAME MOD] keep c.jar: the mod has no name and no id"}},
    // Without the manifest's Implementation-Version, every build of AppleSkin would get one
    // name, the later jar replacing the earlier.
    {"JarVersionWithoutManifest",
     {{"appleskin-neoforge-mc1.21-3.0.5.jar", "META-INF/neoforge.mods.toml"},
      {"appleskin-neoforge-mc1.21-3.0.6.jar", "META-INF/neoforge.mods.toml"}},
     {forgeToml("appleskin", "AppleSkin", "${file.jarVersion}"),
      forgeToml("appleskin", "AppleSkin", "${file.jarVersion}")},
     {"NeoForge Mod ./mods/appleskin-neoforge-mc1.21-3.0.5.jar",
      "[RENAME MOD] keep appleskin-neoforge-mc1.21-3.0.5.jar: its version is a placeholder "
      "(${file.jarVersion})",
      "NeoForge Mod ./mods/appleskin-neoforge-mc1.21-3.0.6.jar",
      "[RENAME MOD] keep appleskin-neoforge-mc1.21-3.0.6.jar: its version is a placeholder "
      "(${file.jarVersion})"}},
    // The placeholder jar neither outdates the real version nor is outdated by it.
    {"FabricPlaceholderBesideARealVersion",
     {{"a.jar", "fabric.mod.json"}, {"b.jar", "fabric.mod.json"}},
     {fabricJson("M", "@VERSION@"), fabricJson("M", "1.0")},
     {"[RENAME MOD] keep a.jar: its version is a placeholder (@VERSION@)",
      "[RENAME MOD] b.jar >> M-1.0.jar"}},
    {"PlaceholderOfEveryLoader",
     {{"a.jar", "fabric.mod.json"},
      {"b.jar", "quilt.mod.json"},
      {"c.jar", "META-INF/mods.toml"},
      {"d.jar", "fabric.mod.json"},
      {"e.jar", "fabric.mod.json"}},
     {fabricJson("M", ""), quiltJson("Q", "$version"), forgeToml("f", "F", "1.0-@BUILD@"),
      fabricJson("G", "GRADLE:VERSION"), fabricJson("E", R"(${v}\u001b[2K)")},
     {"[RENAME MOD] keep a.jar: its version is a placeholder ()",
      "[RENAME MOD] keep b.jar: its version is a placeholder ($version)", "Forge Mod ./mods/c.jar",
      "[RENAME MOD] keep c.jar: its version is a placeholder (1.0-@BUILD@)",
      "[RENAME MOD] keep d.jar: its version is a placeholder (GRADLE:VERSION)",
      "[RENAME MOD] keep e.jar: its version is a placeholder (${v}\\x1B[2K)"}},
};

class KeepLine : public ModsFolderTest, public testing::WithParamInterface<KeepCase> {};
TEST_P(KeepLine, SaysWhyTheJarKeepsItsName) {
  const KeepCase& row = GetParam();
  Files before;
  for (size_t i = 0; i < row.jars.size(); ++i) {
    before[row.jars[i].first] =
        writeJar(at(row.jars[i].first), row.jars[i].second, row.descriptors[i]);
  }
  for (const char* option : {"-n", "-v"}) {
    ToolRun result = runTool(dir.path(), {}, {option});
    EXPECT_EQ(result.status, 0) << result.err;
    Lines lines = row.lines;
    const size_t kept =
        static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
          return line.starts_with("[RENAME MOD] keep ");
        }));
    const size_t renamed = row.jars.size() - kept;
    const std::string counts =
        std::to_string(renamed) + " renamed, 0 removed, " + std::to_string(kept) + " kept";
    lines.push_back(option == std::string("-n") ? "dry run: " + counts + ", nothing changed"
                                                : counts);
    EXPECT_EQ(result.lines, lines) << option;
  }
  // Every jar kept is where it was.
  Files after = folderContents(mods);
  for (const std::string& line : row.lines) {
    if (!line.starts_with("[RENAME MOD] keep ")) continue;
    const std::string file = line.substr(18, line.find(".jar: ") + 4 - 18);
    EXPECT_EQ(after[file], before[file]) << file;
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, KeepLine, testing::ValuesIn(keepCases),
                         [](const auto& row) { return std::string(row.param.label); });

// The manifest's Implementation-Version may be a placeholder too: the version is the one the
// loader would see.
TEST_F(RenamePass, JarVersionThatIsAPlaceholderKeepsTheName) {
  std::string jar = writeJar(at("create.jar"), "META-INF/neoforge.mods.toml",
                             forgeToml("create", "Create", "${file.jarVersion}"),
                             "Manifest-Version: 1.0\r\nImplementation-Version: @VERSION@\r\n\r\n");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines,
            (Lines{"NeoForge Mod ./mods/create.jar",
                   "[RENAME MOD] keep create.jar: its version is a placeholder (@VERSION@)"}));
  EXPECT_EQ(folderContents(mods), (Files{{"create.jar", jar}}));
}

// Formatting codes colour a name in game and are no part of it; a name of nothing else is
// named by the id. Two jars whose names differ only in their codes are still two mods to the
// removal pass, which compares the names as the descriptors give them.
TEST_F(RenamePass, NamesLoseTheirFormattingCodes) {
  std::string fabric = fabricJar(at("a.jar"), "Project: \u00a74Red", "1");
  std::string quilt = quiltJar(at("b.jar"), "\u00a7l\u00a76Gold\u00a7r Mod", "2");
  std::string forge = writeJar(at("c.jar"), "META-INF/mods.toml", forgeToml("red", "\u00a74", "3"));
  std::string older = fabricJar(at("d.jar"), "\u00a74Twin", "1", "twin");
  std::string newer = fabricJar(at("e.jar"), "\u00a7cTwin", "2", "twin");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(
      result.lines,
      (Lines{"[RENAME MOD] a.jar >> Project Red-1.jar", "[RENAME MOD] b.jar >> Gold Mod-2.jar",
             "Forge Mod ./mods/c.jar", "[RENAME MOD] c.jar >> red-3.jar",
             "[RENAME MOD] d.jar >> Twin-1.jar", "[RENAME MOD] e.jar >> Twin-2.jar"}));
  EXPECT_EQ(folderContents(mods), (Files{{"Project Red-1.jar", fabric},
                                         {"Gold Mod-2.jar", quilt},
                                         {"red-3.jar", forge},
                                         {"Twin-1.jar", older},
                                         {"Twin-2.jar", newer}}));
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

// A descriptor's escaped control characters never reach a file name, and a file name from the
// listing that holds one cannot forge a line of the log.
TEST_F(RenamePass, ControlCharactersNeitherNameAFileNorForgeALine) {
  if (onWindows) GTEST_SKIP() << "Windows refuses a line feed in a file name";
  std::string fromDescriptor =
      fabricJar(at("x.jar"), "A\\u0000B\\n[SKIP] C\\u001B[8m", "1\\r\\u007F");
  std::string fromListing = fabricJar(at("y\n[SKIP] z.jar"), "Y", "2");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines, (Lines{"[RENAME MOD] x.jar >> AB[SKIP] C[8m-1.jar",
                                 "[RENAME MOD] y\\x0A[SKIP] z.jar >> Y-2.jar"}));
  EXPECT_EQ(folderContents(mods),
            (Files{{"AB[SKIP] C[8m-1.jar", fromDescriptor}, {"Y-2.jar", fromListing}}));
}

// U+2028, U+2029 and U+0085 reach a file name from a version or from the listing, and readers
// of the log take each for a line break: the log writes their bytes as "\xNN".
TEST_F(RenamePass, LineBreakingCharactersDoNotForgeALine) {
  std::string jar = fabricJar(at("w\xE2\x80\xA9.jar"), "W", "1\u2028[SKIP] x\u0085");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines,
            Lines{"[RENAME MOD] w\\xE2\\x80\\xA9.jar >> W-1\\xE2\\x80\\xA8[SKIP] x\\xC2\\x85.jar"});
  EXPECT_EQ(folderContents(mods), (Files{{"W-1\xE2\x80\xA8[SKIP] x\xC2\x85.jar", jar}}));
}

// A file this run did not put under the new name is never replaced, whatever it is, wherever
// it stands in the listing, and whichever way the file system renames. The jar renamed is
// b.jar, of mod MOD version 1.
struct OccupiedCase {
  const char* label;
  std::string mod;
  // Puts something at `path`, the new name, beside the jar's bytes `jar`; returns what
  // folderContents shows for it.
  std::function<std::string(const std::string& path, const std::string& jar)> occupy;
  std::vector<std::string> lines;
  std::string failing = "";  // MODTIDY_TEST_FAIL: calls this file system lacks
};
void PrintTo(const OccupiedCase& row, std::ostream* os) { *os << row.label; }

std::string otherJar(const std::string& path, const std::string&) { return writeJar(path, "", ""); }
const std::vector<std::string> takenZ1 = {
    "[RENAME MOD] rename ./mods/b.jar ./mods/z-1.jar: File exists"};

const OccupiedCase occupiedCases[] = {
    {"LaterEntry", "z",
     [](const std::string& path, const std::string&) { return fabricJar(path, "Other", "5"); },
     takenZ1},
    {"UnsupportedJar",
     "A",
     [](const std::string& path, const std::string&) { return writeJar(path, "", ""); },
     {"Unsupported Loader A-1.jar",
      "[RENAME MOD] rename ./mods/b.jar ./mods/A-1.jar: File exists"}},
    {"Folder", "z",
     [](const std::string& path, const std::string&) {
       EXPECT_TRUE(makeFolder(path));
       return std::string("<dir>");
     },
     takenZ1},
    // One byte apart, the copy may be another build of the mod.
    {"CopyWithOtherBytes", "z",
     [](const std::string& path, const std::string& jar) {
       std::string copy = jar;
       copy[copy.size() / 2] ^= 1;
       writeFile(path, copy);
       return copy;
     },
     takenZ1},
    // The hard link that stands in for RENAME_NOREPLACE meets EEXIST.
    {"WithoutNoReplace", "z", otherJar, takenZ1, "noreplace=22"},
    // Without hard links either, the name is looked at before a plain rename.
    {"WithoutNoReplaceOrLinks", "z", otherJar, takenZ1, "noreplace=22 link=1"},
};

class NewNameOccupied : public RenamePass, public testing::WithParamInterface<OccupiedCase> {};
TEST_P(NewNameOccupied, KeepsWhatIsThere) {
  const OccupiedCase& row = GetParam();
  const std::string newName = row.mod + "-1.jar";
  std::string jar = fabricJar(at("b.jar"), row.mod, "1");
  if (onWindows && !row.failing.empty()) GTEST_SKIP() << noPreload;
  std::string occupant = row.occupy(at(newName), jar);
  ToolRun result =
      row.failing.empty()
          ? run()
          : run(preloading(MODTIDY_RACE_PRELOAD, {{"MODTIDY_TEST_FAIL", row.failing}}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.lines, row.lines);
  EXPECT_EQ(folderContents(mods), (Files{{"b.jar", jar}, {newName, occupant}}));
}
INSTANTIATE_TEST_SUITE_P(Cases, NewNameOccupied, testing::ValuesIn(occupiedCases),
                         [](const auto& row) { return std::string(row.param.label); });

// A jar downloaded again beside its tidied copy holds the same bytes: replacing the copy loses
// nothing, and the later jars and the removal pass still run.
TEST_F(RenamePass, RedownloadBesideItsTidiedCopyReplacesIt) {
  std::string tinkers = writeJar(at("TConstruct-1.20.1-3.7.1.24.jar"), "META-INF/mods.toml",
                                 "[[mods]]\nmodId='tconstruct'\nversion='3.7.1.24'\n"
                                 "displayName=\"Tinkers' Construct\"\n");
  writeFile(at("Tinkers' Construct-3.7.1.24.jar"), tinkers);
  fabricJar(at("x.jar"), "X", "1");
  std::string newer = fabricJar(at("y.jar"), "X", "2");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines,
            (Lines{"Forge Mod ./mods/TConstruct-1.20.1-3.7.1.24.jar",
                   "[RENAME MOD] TConstruct-1.20.1-3.7.1.24.jar >> Tinkers' "
                   "Construct-3.7.1.24.jar",
                   "Forge Mod ./mods/Tinkers' Construct-3.7.1.24.jar",
                   "[RENAME MOD] Tinkers' Construct-3.7.1.24.jar >> Tinkers' "
                   "Construct-3.7.1.24.jar",
                   "[RENAME MOD] x.jar >> X-1.jar", "[RENAME MOD] y.jar >> X-2.jar"}));
  EXPECT_EQ(folderContents(mods),
            (Files{{"Tinkers' Construct-3.7.1.24.jar", tinkers}, {"X-2.jar", newer}}));
}

TEST_F(RenamePass, HardLinkUnderTheNewNameIsTheSameFile) {
  std::string jar = fabricJar(at("a.jar"), "m", "1");
  ASSERT_TRUE(makeHardLink(at("a.jar"), at("m-1.jar")));
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  // rename(2) would leave two names of one file as they are: the old name goes instead.
  EXPECT_EQ(result.lines,
            (Lines{"[RENAME MOD] a.jar >> m-1.jar", "[RENAME MOD] m-1.jar >> m-1.jar"}));
  EXPECT_EQ(folderContents(mods), (Files{{"m-1.jar", jar}}));
}

// `modtidy 2>&1 | head -1` closes the log after one line; the run must go on to its end.
TEST_F(RenamePass, ClosedLogPipeChangesNothingElse) {
  std::string a = fabricJar(at("a.jar"), "A", "1");
  std::string b = fabricJar(at("b.jar"), "B", "1");
  std::string c = fabricJar(at("c.jar"), "C", "1");
  EXPECT_EQ(runToolIntoClosedPipe(dir.path()), 0) << "-1: ended by a signal (SIGPIPE)";
  EXPECT_EQ(folderContents(mods), (Files{{"A-1.jar", a}, {"B-1.jar", b}, {"C-1.jar", c}}));
}

// Where renameat2 cannot rename without replacing (EINVAL) or is missing (ENOSYS), a hard link
// and an unlink of the old name do the rename. (Its EEXIST on a taken name: NewNameOccupied.)
struct FallbackCase {
  const char* label;
  std::string failing;  // MODTIDY_TEST_FAIL
  std::string line;     // the one line of the run
  // Where the jar a.jar ends: "m-1.jar", "a.jar", or both names.
  std::vector<std::string> names;
};
void PrintTo(const FallbackCase& row, std::ostream* os) { *os << row.label; }

const FallbackCase fallbackCases[] = {
    {"LinkAndUnlink", "noreplace=22", "[RENAME MOD] a.jar >> m-1.jar", {"m-1.jar"}},
    {"NoRenameat2",
     "noreplace=" + std::to_string(ENOSYS),
     "[RENAME MOD] a.jar >> m-1.jar",
     {"m-1.jar"}},
    // Unlinking ./mods/a.jar fails, so the link is undone.
    {"FailedUnlinkUndoesTheLink",
     "noreplace=22 unlink:a.jar=1",
     "[RENAME MOD] unlink ./mods/a.jar: Operation not permitted",
     {"a.jar"}},
    // The undo fails too: the jar stays under both names, and the failure named is the first.
    {"FailedUndoKeepsBothNames",
     "noreplace=22 unlink=1",
     "[RENAME MOD] unlink ./mods/a.jar: Operation not permitted",
     {"a.jar", "m-1.jar"}},
};

class RenameFallback : public RenamePass, public testing::WithParamInterface<FallbackCase> {};
TEST_P(RenameFallback, RenamesOrKeepsTheOldName) {
  if (onWindows) GTEST_SKIP() << noPreload;
  const FallbackCase& row = GetParam();
  std::string jar = fabricJar(at("a.jar"), "m", "1");
  ToolRun result = run(preloading(MODTIDY_RACE_PRELOAD, {{"MODTIDY_TEST_FAIL", row.failing}}));
  EXPECT_EQ(result.status, row.names == std::vector<std::string>{"m-1.jar"} ? 0 : 1);
  EXPECT_EQ(result.lines, Lines{row.line});
  Files expected;
  for (const std::string& name : row.names) expected[name] = jar;
  EXPECT_EQ(folderContents(mods), expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, RenameFallback, testing::ValuesIn(fallbackCases),
                         [](const auto& row) { return std::string(row.param.label); });

// A hard link to the jar under its new name is the same file: the fallback's link then meets
// EEXIST, and the old name goes, as without the fallback.
TEST_F(RenamePass, FallbackMeetingAHardLinkRenamesPlainly) {
  if (onWindows) GTEST_SKIP() << noPreload;
  std::string jar = fabricJar(at("a.jar"), "m", "1");
  ASSERT_TRUE(makeHardLink(at("a.jar"), at("m-1.jar")));
  ToolRun result = run(preloading(MODTIDY_RACE_PRELOAD, {{"MODTIDY_TEST_FAIL", "noreplace=22"}}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines,
            (Lines{"[RENAME MOD] a.jar >> m-1.jar", "[RENAME MOD] m-1.jar >> m-1.jar"}));
  EXPECT_EQ(folderContents(mods), (Files{{"m-1.jar", jar}}));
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
