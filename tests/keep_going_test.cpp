// keep_going_test.cpp - -k goes past a jar that cannot be read or renamed, and -v names what the
// run deletes; without them a run is as it always was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>

#include "mod_jars.h"
#include "tool_run.h"

namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

std::string noModsFolder() {
  return "[READ DIR] open ./mods: " + systemWords("No such file or directory", win32FileNotFound);
}

// A folder holding one bad jar among good ones: a.jar (A 1) before it, d.jar (M 1) and e.jar
// (M 2) after it, so that the run with -k still renames the later jars and deletes M 1.
struct BadJarCase {
  const char* label;
  Files bad;           // the bad jar, and what else it needs, by name
  Lines badLines;      // what the bad jar writes, its fatal line last
  Lines laterBad;      // lines of the bad entries after the fatal one, with -k
  bool unread = true;  // a jar that cannot be read: without -k, the hint points to -k
};

const std::string keepGoingHint =
    "modtidy: run with -k to tidy the other jars and leave this one as it is";
void PrintTo(const BadJarCase& row, std::ostream* os) { *os << row.label; }

std::string jarOf(const std::string& descriptor) {
  JarBuilder jar;
  jar.deflated("fabric.mod.json", descriptor);
  return jar.bytes();
}

std::string jarWithBadCrc() {
  JarBuilder jar;
  jar.stored("a.txt", "hello").crc(0xDEADBEEF);
  jar.deflated("fabric.mod.json", R"({"id": "b", "name": "B", "version": "1"})");
  return jar.bytes();
}

const BadJarCase badJarCases[] = {
    // The entry's line names the jar: in a folder of hundreds, the one passed over.
    {"ChecksumError",
     {{"b.jar", jarWithBadCrc()}},
     {"[READ FROM] ./mods/b.jar: checksum error in entry a.txt"},
     {}},
    // What a browser leaves while it downloads.
    {"EmptyFile", {{"b.jar", ""}}, {"[READ ZIP] not a ZIP archive: ./mods/b.jar"}, {}},
    {"ByteOrderMarkBeforeTheDescriptor",
     {{"b.jar", jarOf("\xEF\xBB\xBF{\"id\": \"b\", \"name\": \"B\", \"version\": \"1\"}")}},
     {"[DECODE ERROR] ./mods/b.jar",
      "[DECODE FABRIC MOD] invalid byte-order mark looking for beginning of value at offset 0"},
     {}},
    {"VersionAsANumber",
     {{"b.jar", jarOf(R"({"id": "b", "name": "B", "version": 1})")}},
     {"[DECODE ERROR] ./mods/b.jar",
      "[DECODE FABRIC MOD] cannot decode number into field version at offset 36"},
     {}},
    {"LegacyTopLevelArray",
     {{"b.jar", jarOf(R"([{"id": "b", "name": "B", "version": "1"}])")}},
     {"[DECODE ERROR] ./mods/b.jar",
      "[DECODE FABRIC MOD] cannot decode array into record fabric.mod.json at offset 0"},
     {}},
    // A download of c 1 again, beside its tidied copy of other bytes.
    {"RedownloadWithOtherBytes",
     {{"b.jar", jarOf(R"({"id": "c", "name": "c", "version": "1"})")},
      {"c-1.jar", jarOf(R"({"id": "c", "name": "c", "version": "1", "description": "x"})")}},
     {"[RENAME MOD] rename ./mods/b.jar ./mods/c-1.jar: File exists"},
     {"[RENAME MOD] c-1.jar >> c-1.jar"},
     false},
};

class BadJar : public ModsFolderTest, public testing::WithParamInterface<BadJarCase> {
 protected:
  // Writes the folder; returns the good jars' bytes by name.
  Files fill() {
    Files jars{{"a", fabricJar(at("a.jar"), "A", "1")},
               {"d", fabricJar(at("d.jar"), "M", "1")},
               {"e", fabricJar(at("e.jar"), "M", "2")}};
    for (const auto& [name, bytes] : GetParam().bad) writeFile(at(name), bytes);
    return jars;
  }
};

TEST_P(BadJar, EndsTheRunWithoutKeepGoing) {
  const BadJarCase& row = GetParam();
  Files jars = fill();
  ToolRun result = run();
  EXPECT_EQ(result.status, 1);
  Lines lines{"[RENAME MOD] a.jar >> A-1.jar"};
  lines.insert(lines.end(), row.badLines.begin(), row.badLines.end());
  EXPECT_EQ(result.lines, lines);
  EXPECT_EQ(result.hints, row.unread ? Lines{keepGoingHint} : Lines{});
  EXPECT_TRUE(result.err.ends_with(row.unread ? keepGoingHint + "\n" : row.badLines.back() + "\n"))
      << result.err;
  Files after = row.bad;
  after.insert({{"A-1.jar", jars["a"]}, {"d.jar", jars["d"]}, {"e.jar", jars["e"]}});
  EXPECT_EQ(folderContents(mods), after);
}

TEST_P(BadJar, IsPassedOverWithKeepGoing) {
  const BadJarCase& row = GetParam();
  Files jars = fill();
  ToolRun result = runTool(dir.path(), {}, {"-k"});
  EXPECT_EQ(result.status, 1);
  Lines lines{"[RENAME MOD] a.jar >> A-1.jar"};
  lines.insert(lines.end(), row.badLines.begin(), row.badLines.end());
  lines.insert(lines.end(), row.laterBad.begin(), row.laterBad.end());
  lines.insert(lines.end(), {"[RENAME MOD] d.jar >> M-1.jar", "[RENAME MOD] e.jar >> M-2.jar"});
  EXPECT_EQ(result.lines, lines);
  EXPECT_EQ(result.hints, Lines{});
  // The bad jar keeps its name, the others are tidied, and the outdated one goes.
  Files after = row.bad;
  after.insert({{"A-1.jar", jars["a"]}, {"M-2.jar", jars["e"]}});
  EXPECT_EQ(folderContents(mods), after);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadJar, testing::ValuesIn(badJarCases),
                         [](const auto& row) { return std::string(row.param.label); });

using KeepGoing = ModsFolderTest;

// Nothing fails: -k writes exactly what a run without it writes, and exits 0.
TEST_F(KeepGoing, ChangesNothingWithoutAFailure) {
  fabricJar(at("a.jar"), "M", "1");
  std::string newer = fabricJar(at("b.jar"), "M", "2");
  ToolRun result = runTool(dir.path(), {}, {"--keep-going"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines,
            (Lines{"[RENAME MOD] a.jar >> M-1.jar", "[RENAME MOD] b.jar >> M-2.jar"}));
  EXPECT_EQ(folderContents(mods), (Files{{"M-2.jar", newer}}));
}

// A deletion that fails is not tried again; the pass goes on with the next one.
TEST_F(KeepGoing, FailedDeletionIsPassedOver) {
  if (onWindows) GTEST_SKIP() << noPreload;
  fabricJar(at("a.jar"), "M", "1");
  std::string m2 = fabricJar(at("b.jar"), "M", "2");
  fabricJar(at("c.jar"), "N", "1");
  std::string n2 = fabricJar(at("d.jar"), "N", "2");
  ToolRun result = runTool(
      dir.path(), preloading(MODTIDY_RACE_PRELOAD, {{"MODTIDY_TEST_FAIL", "unlink:M-1.jar=13"}}),
      {"-k", "-v"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.lines, (Lines{"[RENAME MOD] a.jar >> M-1.jar", "[RENAME MOD] b.jar >> M-2.jar",
                                 "[RENAME MOD] c.jar >> N-1.jar", "[RENAME MOD] d.jar >> N-2.jar",
                                 "[REMOVE MOD] remove ./mods/M-1.jar: Permission denied",
                                 "[REMOVE MOD] N-1.jar", "4 renamed, 1 removed, 1 failed"}));
  EXPECT_EQ(folderContents(mods).count("M-1.jar"), 1u);
  EXPECT_EQ(folderContents(mods).count("N-1.jar"), 0u);
}

// A folder that cannot be listed still ends the run.
TEST_F(KeepGoing, UnlistableFolderEndsTheRun) {
  ASSERT_EQ(rmdir(mods.c_str()), 0);
  ToolRun result = runTool(dir.path(), {}, {"-k"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.lines, Lines{noModsFolder()});
}

// -v writes each deletion as it is made, the jar a rename replaces right after its line, and the
// counts last.
TEST_F(KeepGoing, VerboseNamesWhatGoes) {
  fabricJar(at("a.jar"), "M", "1");
  std::string m2 = fabricJar(at("b.jar"), "M", "2");
  writeFile(at("c.jar"), m2);  // a copy of b.jar downloaded again
  std::string quilt = quiltJar(at("q.jar"), "M", "1");
  ToolRun result = runTool(dir.path(), {}, {"-v"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines,
            (Lines{"[RENAME MOD] a.jar >> M-1.jar", "[RENAME MOD] b.jar >> M-2.jar",
                   "[RENAME MOD] c.jar >> M-2.jar", "[REMOVE MOD] M-2.jar replaced by c.jar",
                   "[RENAME MOD] keep q.jar: M-1.jar is taken by the Fabric jar of the same mod",
                   "[REMOVE MOD] M-1.jar", "3 renamed, 2 removed, 1 kept"}));
  EXPECT_EQ(folderContents(mods), (Files{{"M-2.jar", m2}, {"q.jar", quilt}}));
}

// Run from inside mods/, the tool says how to tidy it; a folder merely named mods without jars
// gets no such hint.
TEST_F(KeepGoing, RunInsideTheModsFolderPointsToItsParent) {
  fabricJar(at("a.jar"), "A", "1");
  ToolRun inside = runTool(mods);
  EXPECT_EQ(inside.status, 1);
  EXPECT_EQ(inside.err.substr(inside.err.find('\n') + 1),
            "modtidy: this looks like a mods folder; run 'modtidy -C ..' to tidy it\n");
  EXPECT_EQ(inside.lines.front(), noModsFolder());

  ASSERT_EQ(unlink(at("a.jar").c_str()), 0);
  ToolRun empty = runTool(mods);
  EXPECT_EQ(empty.lines, Lines{noModsFolder()});
}

// Where ./mods cannot be listed, the folder the player started in tells where the mods are.
struct UnlistedCase {
  const char* label;
  std::vector<std::string> folders;  // made under the working folder
  Lines hints;
};
void PrintTo(const UnlistedCase& row, std::ostream* os) { *os << row.label; }

const UnlistedCase unlistedCases[] = {
    {"PrismInstance",
     {".minecraft", ".minecraft/mods"},
     {"modtidy: the mods of this instance are in .minecraft/mods; run 'modtidy -C .minecraft'"}},
    {"MultiMCInstance",
     {"minecraft", "minecraft/mods"},
     {"modtidy: the mods of this instance are in minecraft/mods; run 'modtidy -C minecraft'"}},
    {"BothTakeTheOneOfPrism",
     {"minecraft", "minecraft/mods", ".minecraft", ".minecraft/mods"},
     {"modtidy: the mods of this instance are in .minecraft/mods; run 'modtidy -C .minecraft'"}},
    {"GameFolderWithoutMods", {".minecraft"}, {}},
    {"NoGameFolder", {}, {}},
};

class UnlistedFolder : public ModsFolderTest, public testing::WithParamInterface<UnlistedCase> {};
TEST_P(UnlistedFolder, HintsAtTheInstancesMods) {
  ASSERT_EQ(rmdir(mods.c_str()), 0);
  for (const std::string& folder : GetParam().folders) ASSERT_TRUE(makeFolder(dir / folder));
  for (const char* option : {"-k", "-n"}) {
    ToolRun result = runTool(dir.path(), {}, {option});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.lines, Lines{noModsFolder()});
    EXPECT_EQ(result.hints, GetParam().hints) << option;
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, UnlistedFolder, testing::ValuesIn(unlistedCases),
                         [](const auto& row) { return std::string(row.param.label); });

// A jar another program holds open (Linux: EBUSY, ETXTBSY) is a rename, a removal or a read
// that fails; the line that ends the run is followed by what to do about it.
struct BusyCase {
  const char* label;
  std::string failing;  // MODTIDY_TEST_FAIL
  std::string line;     // the fatal line
};
void PrintTo(const BusyCase& row, std::ostream* os) { *os << row.label; }

const BusyCase busyCases[] = {
    {"Rename", "noreplace:b.jar=16 rename:b.jar=16 link:b.jar=16",
     "[RENAME MOD] rename ./mods/b.jar ./mods/M-2.jar: Device or resource busy"},
    {"Removal", "unlink:M-1.jar=26", "[REMOVE MOD] remove ./mods/M-1.jar: Text file busy"},
    {"Read", "open:b.jar=26", "[READ ZIP] open ./mods/b.jar: Text file busy"},
};

const std::string closeTheGame = "modtidy: close the game and the launcher, then run again";

class BusyJar : public ModsFolderTest, public testing::WithParamInterface<BusyCase> {};
TEST_P(BusyJar, EndsWithTheHintToCloseTheGame) {
  if (onWindows) GTEST_SKIP() << noPreload;
  const BusyCase& row = GetParam();
  fabricJar(at("a.jar"), "M", "1");
  fabricJar(at("b.jar"), "M", "2");
  const Environment env = preloading(MODTIDY_RACE_PRELOAD, {{"MODTIDY_TEST_FAIL", row.failing}});
  ToolRun result = run(env);
  EXPECT_EQ(result.status, 1);
  ASSERT_FALSE(result.lines.empty());
  EXPECT_EQ(result.lines.back(), row.line);
  EXPECT_TRUE(result.err.ends_with(row.line + "\n" + closeTheGame + "\n")) << result.err;

  // With -k the run goes on past it, and its end says so once.
  ScratchDir other;
  ASSERT_TRUE(makeFolder(other / "mods"));
  fabricJar(other / "mods/a.jar", "M", "1");
  fabricJar(other / "mods/b.jar", "M", "2");
  ToolRun goingOn = runTool(other.path(), env, {"-k", "-v"});
  EXPECT_EQ(goingOn.status, 1);
  EXPECT_NE(std::find(goingOn.lines.begin(), goingOn.lines.end(), row.line), goingOn.lines.end())
      << goingOn.err;
  EXPECT_TRUE(goingOn.err.ends_with(" failed\n" + closeTheGame + "\n")) << goingOn.err;
}
INSTANTIATE_TEST_SUITE_P(Cases, BusyJar, testing::ValuesIn(busyCases),
                         [](const auto& row) { return std::string(row.param.label); });

// Another failure of the same calls is no jar held open: no hint.
TEST_F(KeepGoing, OtherFailuresOfTheSameCallsGiveNoHint) {
  if (onWindows) GTEST_SKIP() << noPreload;
  fabricJar(at("a.jar"), "M", "1");
  fabricJar(at("b.jar"), "M", "2");
  ToolRun result =
      run(preloading(MODTIDY_RACE_PRELOAD, {{"MODTIDY_TEST_FAIL", "unlink:M-1.jar=13"}}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.lines.back(), "[REMOVE MOD] remove ./mods/M-1.jar: Permission denied");
  EXPECT_EQ(result.hints, Lines{});
}

}  // namespace
