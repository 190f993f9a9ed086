// records_test.cpp - the launchers' records of the jars (Prism's mods/.index/*.pw.toml,
// ATLauncher's instance.json, the CurseForge app's minecraftinstance.json) follow the renames
// and removals, byte for byte but for the one value.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "mod_jars.h"
#include "tool_run.h"

namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

// A Prism record as recent versions write it: keys in order, literal strings; with a comment
// and odd spacing, which must stay.
std::string literalRecord(const std::string& file) {
  return "# installed by hand\nfilename   =  '" + file +
         "'  # the jar\nname = 'Sodium'\nside = 'client'\n\n[download]\nhash = 'ab12'\n"
         "hash-format = 'sha512'\nmode = 'url'\nurl = 'https://cdn.example/" +
         file + "'\n\n[update.modrinth]\nmod-id = 'AANobbMI'\nversion = 'x1'\n";
}
// As older versions and hand-written files have it: basic strings.
std::string basicRecord(const std::string& file) {
  return "name = \"Iris\"\nfilename = \"" + file + "\"\nside = \"client\"\n\n[download]\n" +
         "mode = \"metadata:curseforge\"\n";
}

std::string atLauncherInstance(const std::string& active, const std::string& disabled,
                               const std::string& other) {
  return R"({"launcher": {"name": "Pack", "mods": [
  {"name": "Sodium", "version": "0.5.8", "file": ")" +
         active + R"(", "type": "mods", "optional": true, "wasSelected": true},
  {"name": "Off", "file": ")" +
         disabled + R"(", "type": "mods", "disabled": true},
  {"name": "Shaders", "file": ")" +
         other + R"(", "type": "shaderpacks"}
]}, "id": "1.20.1"})";
}

std::string curseForgeInstance(const std::string& file, const std::string& installed) {
  return R"({"name": "Pack", "installedAddons": [{"addonID": 394468, "fileNameOnDisk": ")" + file +
         R"(", "installedFile": {"id": 1, "fileNameOnDisk": ")" + installed +
         R"(", "packageFingerprint": 123}}]})";
}

class LauncherRecords : public ModsFolderTest {
 protected:
  void SetUp() override {
    ModsFolderTest::SetUp();
    ASSERT_TRUE(makeFolder(index));
  }
  std::string record(const std::string& name) const { return index + "/" + name; }
  std::string index = mods + "/.index";
};

TEST_F(LauncherRecords, FollowTheRenamedJars) {
  std::string sodium = fabricJar(at("sodium-fabric-0.5.8+mc1.20.1.jar"), "Sodium", "0.5.8");
  std::string iris = fabricJar(at("iris-1.7.0.jar"), "Iris", "1.7.0", "iris");
  writeFile(record("sodium.pw.toml"), literalRecord("sodium-fabric-0.5.8+mc1.20.1.jar"));
  writeFile(record("iris.pw.toml"), basicRecord("iris-1.7.0.jar"));
  writeFile(dir / "instance.json", atLauncherInstance("sodium-fabric-0.5.8+mc1.20.1.jar",
                                                      "iris-1.7.0.jar", "iris-1.7.0.jar"));
  writeFile(dir / "minecraftinstance.json", curseForgeInstance("iris-1.7.0.jar", "iris-1.7.0.jar"));

  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines,
            (Lines{"[SKIP] .index", "[RENAME MOD] iris-1.7.0.jar >> Iris-1.7.0.jar",
                   "[RECORD] ./minecraftinstance.json: iris-1.7.0.jar >> Iris-1.7.0.jar",
                   "[RECORD] ./mods/.index/iris.pw.toml: iris-1.7.0.jar >> Iris-1.7.0.jar",
                   "[RENAME MOD] sodium-fabric-0.5.8+mc1.20.1.jar >> Sodium-0.5.8.jar",
                   "[RECORD] ./instance.json: sodium-fabric-0.5.8+mc1.20.1.jar >> Sodium-0.5.8.jar",
                   "[RECORD] ./mods/.index/sodium.pw.toml: sodium-fabric-0.5.8+mc1.20.1.jar >> "
                   "Sodium-0.5.8.jar"}));
  // Only the one value changed; the url that holds the old name too is not the record's name.
  std::string expected = literalRecord("Sodium-0.5.8.jar");
  expected.replace(expected.find("cdn.example/Sodium-0.5.8.jar"), 28,
                   "cdn.example/sodium-fabric-0.5.8+mc1.20.1.jar");
  EXPECT_EQ(readFile(record("sodium.pw.toml")), expected);
  EXPECT_EQ(readFile(record("iris.pw.toml")), basicRecord("Iris-1.7.0.jar"));
  // The disabled jar's entry and the shader pack's, which name iris-1.7.0.jar too, stay.
  EXPECT_EQ(readFile(dir / "instance.json"),
            atLauncherInstance("Sodium-0.5.8.jar", "iris-1.7.0.jar", "iris-1.7.0.jar"));
  // Both values of one entry change, and the record's line is written once.
  EXPECT_EQ(readFile(dir / "minecraftinstance.json"),
            curseForgeInstance("Iris-1.7.0.jar", "Iris-1.7.0.jar"));
  EXPECT_EQ(folderContents(mods),
            (Files{{"Iris-1.7.0.jar", iris}, {"Sodium-0.5.8.jar", sodium}, {".index", "<dir>"}}));
}

// A name the literal form cannot hold is written as a basic string.
TEST_F(LauncherRecords, NewNameWithAQuoteBecomesABasicString) {
  fabricJar(at("a.jar"), "Tinkers' Construct", "3.7");
  writeFile(record("tc.pw.toml"), "filename = 'a.jar'\nname = 'TC'\n");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(record("tc.pw.toml")),
            "filename = \"Tinkers' Construct-3.7.jar\"\nname = 'TC'\n");
}

// The jar that goes takes its Prism record with it; the JSON records keep their entries.
TEST_F(LauncherRecords, GoWithTheJarsThatGo) {
  fabricJar(at("a.jar"), "M", "1");
  std::string m2 = fabricJar(at("b.jar"), "M", "2");
  std::string d = fabricJar(at("c.jar"), "D", "1");
  writeFile(at("d.jar"), d);  // a copy of c.jar downloaded again
  for (const char* jar : {"a", "b", "c", "d"}) {
    writeFile(record(std::string(jar) + ".pw.toml"), basicRecord(std::string(jar) + ".jar"));
  }
  writeFile(dir / "minecraftinstance.json", curseForgeInstance("a.jar", "a.jar"));
  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(
      result.lines,
      (Lines{"[SKIP] .index", "[RENAME MOD] a.jar >> M-1.jar",
             "[RECORD] ./minecraftinstance.json: a.jar >> M-1.jar",
             "[RECORD] ./mods/.index/a.pw.toml: a.jar >> M-1.jar", "[RENAME MOD] b.jar >> M-2.jar",
             "[RECORD] ./mods/.index/b.pw.toml: b.jar >> M-2.jar", "[RENAME MOD] c.jar >> D-1.jar",
             "[RECORD] ./mods/.index/c.pw.toml: c.jar >> D-1.jar", "[RENAME MOD] d.jar >> D-1.jar",
             "[RECORD] ./mods/.index/c.pw.toml: removed",
             "[RECORD] ./mods/.index/d.pw.toml: d.jar >> D-1.jar",
             "[RECORD] ./mods/.index/a.pw.toml: removed"}));
  EXPECT_EQ(folderContents(index),
            (Files{{"b.pw.toml", basicRecord("M-2.jar")}, {"d.pw.toml", basicRecord("D-1.jar")}}));
  EXPECT_EQ(readFile(dir / "minecraftinstance.json"), curseForgeInstance("M-1.jar", "M-1.jar"));
}

// A record that cannot be read is named once and left as it is; the run goes on, status 0.
TEST_F(LauncherRecords, UnreadableRecordIsLeftAsItIs) {
  std::string jar = fabricJar(at("a.jar"), "A", "1");
  const std::string broken = "filename = 'a.jar\n";
  writeFile(record("broken.pw.toml"), broken);
  writeFile(dir / "instance.json", "{\"launcher\": ");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  ASSERT_EQ(result.lines.size(), 4u) << result.err;
  EXPECT_TRUE(result.lines[0].starts_with("[RECORD] ./instance.json: cannot read: ")) << result.err;
  EXPECT_TRUE(result.lines[1].starts_with("[RECORD] ./mods/.index/broken.pw.toml: cannot read: "))
      << result.err;
  EXPECT_EQ(result.lines[2], "[SKIP] .index");
  EXPECT_EQ(result.lines[3], "[RENAME MOD] a.jar >> A-1.jar");
  EXPECT_EQ(readFile(record("broken.pw.toml")), broken);
}

// A record the guards of a descriptor's text refuse is one that cannot be read: a key of 50,000
// parts overflowed toml++'s stack before, and the run died with no line.
TEST_F(LauncherRecords, RecordOfTooDeepAKeyCannotBeRead) {
  fabricJar(at("a.jar"), "A", "1");
  std::string deep = "k";
  for (int part = 1; part < 50'000; ++part) deep += ".k";
  deep += " = 1\n";
  writeFile(record("deep.pw.toml"), deep);
  ToolRun result = run();
  EXPECT_TRUE(result.status == 0 || result.status == 1) << result.status << result.err;
  ASSERT_FALSE(result.lines.empty()) << result.err;
  EXPECT_EQ(result.lines[0],
            "[RECORD] ./mods/.index/deep.pw.toml: cannot read: key of more than 32 dotted parts at "
            "line 1, column 64");
  EXPECT_EQ(readFile(record("deep.pw.toml")), deep);
}

// The temporary files a stopped run left (under Wine every process is number 32, so the one of
// instance.json was in the way of every later run) go at the next run, which writes the records
// as ever; the preview names them and removes none. A name not of this tool's stays.
TEST_F(LauncherRecords, TemporaryFilesAStoppedRunLeftAreRemoved) {
  std::string jar = fabricJar(at("a.jar"), "A", "1");
  writeFile(record("a.pw.toml"), basicRecord("a.jar"));
  writeFile(dir / "instance.json", atLauncherInstance("a.jar", "x.jar", "y.jar"));
  const std::vector<std::string> leftovers{dir / ".modtidy-32-instance.json.tmp",
                                           record(".modtidy-00000000000000ff.tmp"),
                                           record(".modtidy-32-a.pw.toml.tmp")};
  for (const std::string& left : leftovers) writeFile(left, "{\"half\":");
  writeFile(dir / ".modtidy-32-notes.txt.tmp", "not the tool's");
  const std::string removed = ": removed a temporary file a stopped run left";
  const Lines lines{"[RECORD] ./.modtidy-32-instance.json.tmp" + removed,
                    "[RECORD] ./mods/.index/.modtidy-00000000000000ff.tmp" + removed,
                    "[RECORD] ./mods/.index/.modtidy-32-a.pw.toml.tmp" + removed,
                    "[SKIP] .index",
                    "[RENAME MOD] a.jar >> A-1.jar",
                    "[RECORD] ./instance.json: a.jar >> A-1.jar",
                    "[RECORD] ./mods/.index/a.pw.toml: a.jar >> A-1.jar"};

  ToolRun preview = runTool(dir.path(), {}, {"-n"});
  EXPECT_EQ(preview.status, 0) << preview.err;
  Lines predicted;
  for (const std::string& line : preview.lines) {
    if (!line.starts_with("dry run: ")) predicted.push_back(line);
  }
  EXPECT_EQ(predicted, lines);
  for (const std::string& left : leftovers) EXPECT_TRUE(std::filesystem::exists(fsPath(left)));

  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines, lines);
  EXPECT_EQ(folderContents(index), (Files{{"a.pw.toml", basicRecord("A-1.jar")}}));
  EXPECT_EQ(readFile(dir / "instance.json"), atLauncherInstance("A-1.jar", "x.jar", "y.jar"));
  EXPECT_EQ(readFile(dir / ".modtidy-32-notes.txt.tmp"), "not the tool's");
}

// Another program rewrote the record after it was read: its version stays.
TEST_F(LauncherRecords, RecordChangedDuringTheRunIsLeftAsItIs) {
  if (onWindows) GTEST_SKIP() << noPreload;
  fabricJar(at("a.jar"), "A", "1");
  writeFile(record("a.pw.toml"), basicRecord("a.jar"));
  ToolRun result = run(preloading(
      MODTIDY_RACE_PRELOAD, {{"MODTIDY_TEST_RACE_CALL", "noreplace"},
                             {"MODTIDY_TEST_RACE_NAME", "a.jar"},
                             {"MODTIDY_TEST_RACE_RUN",
                              "printf 'filename = \"a.jar\"\\n' > mods/.part && mv mods/.part "
                              "mods/.index/a.pw.toml"}}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines, (Lines{"[SKIP] .index", "[RENAME MOD] a.jar >> A-1.jar",
                                 "[RECORD] ./mods/.index/a.pw.toml: changed during the run, left "
                                 "as it is"}));
  EXPECT_EQ(readFile(record("a.pw.toml")), "filename = \"a.jar\"\n");
  EXPECT_EQ(folderContents(index).size(), 1u);  // no file of the rewrite left behind
}

TEST_F(LauncherRecords, NoRecordsLeavesThemAlone) {
  fabricJar(at("a.jar"), "A", "1");
  writeFile(record("a.pw.toml"), basicRecord("a.jar"));
  ToolRun result = runTool(dir.path(), {}, {"--no-records"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines, (Lines{"[SKIP] .index", "[RENAME MOD] a.jar >> A-1.jar"}));
  EXPECT_EQ(readFile(record("a.pw.toml")), basicRecord("a.jar"));
}

// The preview writes the lines the run writes, records included, and changes no record.
TEST_F(LauncherRecords, PreviewPredictsThemAndWritesNothing) {
  fabricJar(at("a.jar"), "M", "1");
  fabricJar(at("b.jar"), "M", "2");
  writeFile(record("a.pw.toml"), literalRecord("a.jar"));
  writeFile(record("b.pw.toml"), basicRecord("b.jar"));
  writeFile(dir / "instance.json", atLauncherInstance("a.jar", "b.jar", "a.jar"));
  ScratchDir copy;
  // Entry by entry: mingw's std::filesystem::copy refuses a folder onto one that exists.
  for (const auto& entry : std::filesystem::directory_iterator(fsPath(dir.path()))) {
    std::filesystem::copy(entry.path(), fsPath(copy.path()) / entry.path().filename(),
                          std::filesystem::copy_options::recursive);
  }

  ToolRun preview = runTool(dir.path(), {}, {"-n"});
  EXPECT_EQ(preview.status, 0);
  EXPECT_EQ(readFile(record("a.pw.toml")), literalRecord("a.jar"));
  EXPECT_EQ(readFile(record("b.pw.toml")), basicRecord("b.jar"));
  EXPECT_EQ(readFile(dir / "instance.json"), atLauncherInstance("a.jar", "b.jar", "a.jar"));

  ToolRun real = runTool(copy.path());
  Lines predicted;
  for (const std::string& line : preview.lines) {
    if (line != "[REMOVE MOD] M-1.jar" && !line.starts_with("dry run: ")) predicted.push_back(line);
  }
  EXPECT_EQ(predicted, real.lines);
  EXPECT_EQ(std::filesystem::exists(copy / "mods/.index/a.pw.toml"), false);
  EXPECT_EQ(readFile(copy / "mods/.index/b.pw.toml"), basicRecord("M-2.jar"));
}

}  // namespace
