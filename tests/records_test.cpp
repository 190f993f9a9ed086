// records_test.cpp - the launchers' records of the jars (Prism's mods/.index/*.pw.toml,
// ATLauncher's instance.json, the CurseForge app's minecraftinstance.json) follow the renames
// and removals, byte for byte but for the one value.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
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

// Prism names a disabled jar as if it were enabled, the CurseForge app as it is on disk, and
// ATLauncher never names one: it keeps disabled mods in a folder of their own.
TEST_F(LauncherRecords, FollowADisabledJarInEachLaunchersForm) {
  std::string sodium = fabricJar(at("a.jar.disabled"), "Sodium", "0.5.8");
  writeFile(record("a.pw.toml"), literalRecord("a.jar"));
  writeFile(dir / "minecraftinstance.json", curseForgeInstance("a.jar.disabled", "a.jar.disabled"));
  writeFile(dir / "instance.json", atLauncherInstance("a.jar", "a.jar", "a.jar.disabled"));
  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines,
            (Lines{"[SKIP] .index", "[RENAME MOD] a.jar.disabled >> Sodium-0.5.8.jar.disabled",
                   "[RECORD] ./minecraftinstance.json: a.jar.disabled >> Sodium-0.5.8.jar.disabled",
                   "[RECORD] ./mods/.index/a.pw.toml: a.jar >> Sodium-0.5.8.jar"}));
  std::string prism = literalRecord("Sodium-0.5.8.jar");
  prism.replace(prism.find("cdn.example/Sodium-0.5.8.jar"), 28, "cdn.example/a.jar");
  EXPECT_EQ(readFile(record("a.pw.toml")), prism);
  EXPECT_EQ(readFile(dir / "minecraftinstance.json"),
            curseForgeInstance("Sodium-0.5.8.jar.disabled", "Sodium-0.5.8.jar.disabled"));
  EXPECT_EQ(readFile(dir / "instance.json"),
            atLauncherInstance("a.jar", "a.jar", "a.jar.disabled"));
  EXPECT_EQ(folderContents(mods),
            (Files{{"Sodium-0.5.8.jar.disabled", sodium}, {".index", "<dir>"}}));
}

// With X.jar beside X.jar.disabled, Prism's record of X.jar is the enabled jar's: a rename of the
// disabled one leaves it, here where the enabled one keeps its name, and where it was renamed.
TEST_F(LauncherRecords, DisabledJarLeavesTheRecordOfItsEnabledForm) {
  writeJar(at("a.jar"), "", "");
  fabricJar(at("a.jar.disabled"), "M", "1");
  fabricJar(at("b.jar"), "B", "2");
  fabricJar(at("b.jar.disabled"), "B", "1");
  writeFile(record("a.pw.toml"), basicRecord("a.jar"));
  writeFile(record("b.pw.toml"), basicRecord("b.jar"));
  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines, (Lines{"[SKIP] .index", "Unsupported Loader a.jar",
                                 "[RENAME MOD] a.jar.disabled >> M-1.jar.disabled",
                                 "[RENAME MOD] b.jar >> B-2.jar",
                                 "[RECORD] ./mods/.index/b.pw.toml: b.jar >> B-2.jar",
                                 "[RENAME MOD] b.jar.disabled >> B-1.jar.disabled"}));
  EXPECT_EQ(readFile(record("a.pw.toml")), basicRecord("a.jar"));
  EXPECT_EQ(readFile(record("b.pw.toml")), basicRecord("B-2.jar"));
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

// The jar that the removal pass deletes takes its Prism record with it, and a duplicate that
// replaces a jar leaves the record of the jar it replaced; the JSON records keep their entries.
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
             "[RECORD] ./mods/.index/d.pw.toml: removed",
             "[RECORD] ./mods/.index/a.pw.toml: removed"}));
  EXPECT_EQ(folderContents(index),
            (Files{{"b.pw.toml", basicRecord("M-2.jar")}, {"c.pw.toml", basicRecord("D-1.jar")}}));
  EXPECT_EQ(readFile(dir / "minecraftinstance.json"), curseForgeInstance("M-1.jar", "M-1.jar"));
}

// A record that exists but cannot be read stops the run before the first rename, in the run and
// the preview and with -k: a rename would leave its launcher naming a missing file. Each such
// record is named; --no-records does not read them and tidies.
TEST_F(LauncherRecords, UnreadableRecordStopsTheRun) {
  const std::string stop =
      "modtidy: a launcher record cannot be read, so renaming would make its launcher forget "
      "mods; mend or remove it, or run with --no-records\n";
  struct Case {
    const char* label;
    std::string path;  // from the working folder
    std::string text;
    std::string line;  // the start of its line
  };
  const Case cases[] = {
      {"TOML", "mods/.index/broken.pw.toml", "filename = 'a.jar\n",
       "[RECORD] ./mods/.index/broken.pw.toml: cannot read: not valid TOML: "},
      {"JSON", "instance.json", "{\"launcher\": ", "[RECORD] ./instance.json: cannot read: "},
      {"server's JSON", "server.json", "[", "[RECORD] ./server.json: cannot read: "},
      {"not UTF-8 after a BOM", "minecraftinstance.json", "\xEF\xBB\xBF{\"a\": \"\xFF\"}",
       "[RECORD] ./minecraftinstance.json: cannot read: not UTF-8 at offset 10"},
      {"a name of the wrong type", "instance.json",
       R"({"launcher": {"mods": [{"file": 7, "type": "mods"}]}})",
       "[RECORD] ./instance.json: cannot read: launcher.mods[0].file is not a string"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    const std::string jar = fabricJar(at("a.jar"), "A", "1");
    writeFile(record("a.pw.toml"), basicRecord("a.jar"));
    writeFile(dir / row.path, row.text);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"-n"}, {"-k"}, {"-n", "-k"}}) {
      ToolRun result = runTool(dir.path(), {}, args);
      EXPECT_EQ(result.status, 1) << result.err;
      ASSERT_EQ(result.lines.size(), 1u) << result.err;
      EXPECT_EQ(result.hints.size(), 1u) << result.err;
      EXPECT_TRUE(result.lines[0].starts_with(row.line)) << result.lines[0];
      EXPECT_TRUE(result.err.ends_with(stop)) << result.err;
      EXPECT_EQ(readFile(dir / row.path), row.text);
      EXPECT_EQ(readFile(record("a.pw.toml")), basicRecord("a.jar"));
      EXPECT_EQ(folderContents(mods), (Files{{"a.jar", jar}, {".index", "<dir>"}}));
    }
    ToolRun tidied = runTool(dir.path(), {}, {"--no-records"});
    EXPECT_EQ(tidied.status, 0) << tidied.err;
    EXPECT_EQ(tidied.lines, (Lines{"[SKIP] .index", "[RENAME MOD] a.jar >> A-1.jar"}));
    EXPECT_EQ(readFile(record("a.pw.toml")), basicRecord("a.jar"));
    std::filesystem::remove(fsPath(dir / row.path));
    std::filesystem::remove(fsPath(at("A-1.jar")));
  }
}

// packwiz-installer would download every renamed jar again: nothing is changed, whatever the
// options, as long as its packwiz.json is there.
TEST_F(LauncherRecords, PackwizInstallerKeepsTheInstance) {
  const std::string jar = fabricJar(at("a.jar"), "A", "1");
  writeFile(record("a.pw.toml"), basicRecord("a.jar"));
  writeFile(dir / "packwiz.json", R"({"cachedFiles": {}})");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-n"}, {"-k"}, {"--no-records"}}) {
    ToolRun result = runTool(dir.path(), {}, args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "modtidy: packwiz-installer keeps this instance (packwiz.json): its next update "
              "would download every renamed jar again; tidy it with packwiz instead, or remove "
              "packwiz.json if the pack is no longer updated\n");
  }
  EXPECT_EQ(folderContents(mods), (Files{{"a.jar", jar}, {".index", "<dir>"}}));
  EXPECT_EQ(readFile(record("a.pw.toml")), basicRecord("a.jar"));
}

// A rename that replaces the jar at NEW (a copy downloaded again under its old name, or a
// duplicate) leaves the records that name NEW as they are: the jar is still there under that
// name. The record of the jar that went takes NEW only when no record names it, and is deleted
// when one does, so that one record names the one jar; a JSON record's entry for OLD is left
// for its launcher to drop. The preview says the same.
TEST_F(LauncherRecords, ReplacingAJarKeepsTheRecordOfTheName) {
  const std::string oldName = "sodium-fabric-0.6.0+mc1.21.1.jar";
  const std::string newName = "Sodium-0.6.0+mc1.21.1.jar";
  const std::string instance =
      R"({"launcher": {"mods": [{"file": ")" + newName + R"(", "type": "mods"}]}})";
  const std::string instanceOfBoth = R"({"launcher": {"mods": [{"file": ")" + newName +
                                     R"(", "type": "mods"}, {"file": ")" + oldName +
                                     R"(", "type": "mods"}]}})";
  struct Case {
    const char* label;
    Files records;  // in mods/.index
    std::string instance;
    Lines recordLines;
    Files recordsAfter;
    std::string instanceAfter;
  };
  const Case cases[] = {
      {"the tidied jar's record",
       {{"sodium.pw.toml", literalRecord(newName)}},
       instance,
       {},
       {{"sodium.pw.toml", literalRecord(newName)}},
       instance},
      {"a record of each name",
       {{"sodium.pw.toml", literalRecord(newName)}, {"again.pw.toml", basicRecord(oldName)}},
       instanceOfBoth,
       {"[RECORD] ./mods/.index/again.pw.toml: removed"},
       {{"sodium.pw.toml", literalRecord(newName)}},
       instanceOfBoth},
      {"only the copy's record",
       {{"again.pw.toml", basicRecord(oldName)}},
       R"({"launcher": {"mods": [{"file": ")" + oldName + R"(", "type": "mods"}]}})",
       {"[RECORD] ./instance.json: " + oldName + " >> " + newName,
        "[RECORD] ./mods/.index/again.pw.toml: " + oldName + " >> " + newName},
       {{"again.pw.toml", basicRecord(newName)}},
       instance},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    for (bool preview : {true, false}) {
      ASSERT_TRUE(std::filesystem::remove_all(fsPath(mods)) > 0);
      ASSERT_TRUE(makeFolder(mods) && makeFolder(index));
      const std::string jar = fabricJar(at(newName), "Sodium", "0.6.0+mc1.21.1");
      writeFile(at(oldName), jar);
      for (const auto& [name, text] : row.records) writeFile(record(name), text);
      writeFile(dir / "instance.json", row.instance);
      ToolRun result = runTool(dir.path(), {}, preview ? Lines{"-n"} : Lines{});
      EXPECT_EQ(result.status, 0) << result.err;
      // The tidied jar sorts first, and keeps its name; the copy then replaces it.
      Lines expected{"[SKIP] .index", "[RENAME MOD] " + newName + " >> " + newName,
                     "[RENAME MOD] " + oldName + " >> " + newName};
      if (preview) expected.push_back("[REMOVE MOD] " + newName + " replaced by " + oldName);
      expected.insert(expected.end(), row.recordLines.begin(), row.recordLines.end());
      if (preview) expected.push_back("dry run: 1 renamed, 1 removed, nothing changed");
      EXPECT_EQ(result.lines, expected);
      EXPECT_EQ(folderContents(index), preview ? row.records : row.recordsAfter);
      EXPECT_EQ(readFile(dir / "instance.json"), preview ? row.instance : row.instanceAfter);
    }
  }
}

// The records as each launcher has written them over the years: instance.json saved by Notepad
// with a byte order mark (kept), an ATLauncher server's server.json, the CurseForge app's file of
// 2021 (the name in installedFile.FileNameOnDisk alone) and of 2025 (filePaths, and latestFile
// when it is the installed file).
TEST_F(LauncherRecords, FollowInEveryLaunchersForm) {
  fabricJar(at("a.jar"), "A", "1");
  fabricJar(at("b.jar"), "B", "1");
  auto atLauncher = [](const std::string& file) {
    return R"({"launcher": {"mods": [{"file": ")" + file + R"(", "type": "mods"}]}})";
  };
  auto curseForge = [](const std::string& a, const std::string& b, const std::string& latest) {
    return R"({"installedAddons": [{"installedFile": {"id": 1, "fileName": "a.jar", )"
           R"("FileNameOnDisk": ")" +
           a + R"("}}, {"fileNameOnDisk": ")" + b + R"(", "filePaths": ["C:\\Users\\p\\mods\\)" +
           b +
           R"(", "C:\\Users\\p\\config\\b.jar"], "installedFile": {"id": 2, )"
           R"("fileNameOnDisk": ")" +
           b + R"("}, "latestFile": {"id": 2, "fileNameOnDisk": ")" + latest + R"("}}]})";
  };
  const std::string bom = "\xEF\xBB\xBF";
  writeFile(dir / "instance.json", bom + atLauncher("a.jar"));
  writeFile(dir / "server.json", atLauncher("b.jar"));
  writeFile(dir / "minecraftinstance.json", curseForge("a.jar", "b.jar", "b.jar"));
  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines,
            (Lines{"[SKIP] .index", "[RENAME MOD] a.jar >> A-1.jar",
                   "[RECORD] ./instance.json: a.jar >> A-1.jar",
                   "[RECORD] ./minecraftinstance.json: a.jar >> A-1.jar",
                   "[RENAME MOD] b.jar >> B-1.jar", "[RECORD] ./server.json: b.jar >> B-1.jar",
                   "[RECORD] ./minecraftinstance.json: b.jar >> B-1.jar"}));
  EXPECT_EQ(readFile(dir / "instance.json"), bom + atLauncher("A-1.jar"));
  EXPECT_EQ(readFile(dir / "server.json"), atLauncher("B-1.jar"));
  EXPECT_EQ(readFile(dir / "minecraftinstance.json"), curseForge("A-1.jar", "B-1.jar", "B-1.jar"));
}

// A JSON record is written once when the rename pass is done, not once for each jar it names:
// a large record named every jar of the folder was parsed, rebuilt and written for each. Later
// writes come at most every 200 ms, so that the count stays far below the jars' also on a slow
// machine.
TEST_F(LauncherRecords, JsonRecordIsWrittenOncePerPass) {
  if (onWindows) GTEST_SKIP() << noPreload;
  std::string entries, expected;
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    fabricJar(at("m" + n + ".jar"), "M" + n, "1", "m" + n);
    const std::string comma = i == 0 ? "" : ",";
    entries += comma + R"({"file": "m)" + n + R"(.jar", "type": "mods"})";
    expected += comma + R"({"file": "M)" + n + R"(-1.jar", "type": "mods"})";
  }
  writeFile(dir / "instance.json", R"({"launcher": {"mods": [)" + entries + "]}}");
  ScratchDir measure;
  const std::string calls = measure / "calls";
  ToolRun result = run(preloading(MODTIDY_RACE_PRELOAD, {{"MODTIDY_TEST_CALLS", calls}}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines.size(), 41u);  // .index, and a rename and a record line a jar
  EXPECT_EQ(readFile(dir / "instance.json"), R"({"launcher": {"mods": [)" + expected + "]}}");
  const std::string written = readFile(calls);
  const auto writes = std::count(written.begin(), written.end(), '\n');
  EXPECT_GE(writes, 1);
  EXPECT_LE(writes, 10) << written;
}

// A jar that ends the run (without -k) ends it after the records have taken the renames before
// it.
TEST_F(LauncherRecords, RunEndedByAJarKeepsTheRecordsOfTheRenamesBefore) {
  fabricJar(at("a.jar"), "A", "1");
  writeFile(at("b.jar"), "not a zip");
  writeFile(dir / "instance.json",
            R"({"launcher": {"mods": [{"file": "a.jar", "type": "mods"}]}})");
  ToolRun result = run();
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(result.lines.size(), 4u) << result.err;
  EXPECT_EQ(result.lines[2], "[RECORD] ./instance.json: a.jar >> A-1.jar");
  EXPECT_TRUE(result.lines[3].starts_with("[READ ZIP] ")) << result.lines[3];
  EXPECT_EQ(readFile(dir / "instance.json"),
            R"({"launcher": {"mods": [{"file": "A-1.jar", "type": "mods"}]}})");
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

// The rename that puts a record's new text under its name fails (an I/O error): the record is
// as it was, with its line after its rename's, nothing is left beside it, the next jars' records
// are still tried, and the run ends as a failed record write always did, with status 0.
TEST_F(LauncherRecords, RecordWhoseRenameFailsIsLeftAsItWas) {
  if (onWindows) GTEST_SKIP() << noPreload;
  fabricJar(at("a.jar"), "A", "1");
  fabricJar(at("b.jar"), "B", "1");
  writeFile(record("a.pw.toml"), literalRecord("a.jar"));
  writeFile(record("b.pw.toml"), basicRecord("b.jar"));
  // renameat is the records' call alone: the jars are renamed with renameat2.
  ToolRun result = run(preloading(MODTIDY_RACE_PRELOAD, {{"MODTIDY_TEST_FAIL", "rename=5"}}));
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string failedA = "[RECORD] ./mods/.index/a.pw.toml: cannot write: Input/output error";
  const std::string failedB = "[RECORD] ./mods/.index/b.pw.toml: cannot write: Input/output error";
  Lines lines = result.lines;
  auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  EXPECT_GT(at(failedA), at("[RECORD] ./mods/.index/a.pw.toml: a.jar >> A-1.jar"));
  ASSERT_LT(at(failedB), static_cast<ptrdiff_t>(lines.size())) << result.err;
  std::erase(lines, failedA);
  std::erase(lines, failedB);
  EXPECT_EQ(lines, (Lines{"[SKIP] .index", "[RENAME MOD] a.jar >> A-1.jar",
                          "[RECORD] ./mods/.index/a.pw.toml: a.jar >> A-1.jar",
                          "[RENAME MOD] b.jar >> B-1.jar",
                          "[RECORD] ./mods/.index/b.pw.toml: b.jar >> B-1.jar"}));
  EXPECT_EQ(folderContents(index),
            (Files{{"a.pw.toml", literalRecord("a.jar")}, {"b.pw.toml", basicRecord("b.jar")}}));
}

// Each record's write holds its new file open until it is flushed and renamed, and the run
// goes on meanwhile: on a folder of small jars, whose reading outpaces the flushes, the writes
// waiting must not use up the descriptors that the next jars are opened with.
TEST_F(LauncherRecords, RecordsBeingWrittenLeaveDescriptorsForTheJars) {
  if (onWindows) GTEST_SKIP() << "descriptor limits are POSIX's";
#ifndef _WIN32
  constexpr int jars = 600;
  Files expected;
  for (int i = 0; i < jars; ++i) {
    const std::string n = std::to_string(1000 + i);
    fabricJar(at("j" + n + ".jar"), "M" + n, "1", "m" + n);
    writeFile(record("j" + n + ".pw.toml"), basicRecord("j" + n + ".jar"));
    expected["j" + n + ".pw.toml"] = basicRecord("M" + n + "-1.jar");
  }
  // The tool inherits the limit: two dozen descriptors beyond the eight or so it needs itself.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  lowered.rlim_cur = 32;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  ToolRun result = run();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines.size(), 1u + 2u * jars) << result.err;
  EXPECT_EQ(folderContents(index), expected);
#endif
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
