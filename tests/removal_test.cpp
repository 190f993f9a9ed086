// removal_test.cpp - the removal of outdated Fabric jars end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include "mod_jars.h"
#include "tool_run.h"

namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

using RemovalPass = ModsFolderTest;

// One jar of a row: the file it is written to, its descriptor, and the name it is renamed to.
struct JarSpec {
  std::string file;
  bool quilt;  // else Fabric
  std::string name, version;
  std::string newName;
  std::string id = "x";  // a Fabric mod's
  bool keeps = false;    // the new name holds another mod's jar: this one stays as it is
};

struct RemovalCase {
  const char* label;
  std::vector<JarSpec> jars;  // file names in byte order, as the run lists them
  Files kept;  // each file left, and the jar (by its first file) whose bytes it holds
};
void PrintTo(const RemovalCase& row, std::ostream* os) { *os << row.label; }

const RemovalCase removalCases[] = {
    {"OlderVersionsAreDeleted",
     {{"a.jar", false, "M", "1.9", "M-1.9.jar"},
      {"b.jar", false, "M", "1.10", "M-1.10.jar"},
      {"c.jar", false, "M", "1.2.0-beta.1", "M-1.2.0-beta.1.jar"},
      {"d.jar", false, "Solo", "3", "Solo-3.jar"}},
     {{"M-1.10.jar", "b.jar"}, {"Solo-3.jar", "d.jar"}}},
    {"SameVersionTwiceAndANewerOne",
     {{"a.jar", false, "M", "1", "M-1.jar"},
      {"b.jar", false, "M", "1", "M-1.jar"},
      {"c.jar", false, "M", "2", "M-2.jar"}},
     {{"M-2.jar", "c.jar"}}},
    {"SameVersionTwiceAloneStays",
     {{"a.jar", false, "M", "1", "M-1.jar"}, {"b.jar", false, "M", "1", "M-1.jar"}},
     {{"M-1.jar", "b.jar"}}},
    {"QuiltModIsNeverCompared",
     {{"a.jar", false, "M", "1", "M-1.jar"}, {"b.jar", true, "M", "2", "M-2.jar"}},
     {{"M-1.jar", "a.jar"}, {"M-2.jar", "b.jar"}}},
    // a.jar became M-1.jar; the Quilt jar of that name is another loader's, and keeps its own.
    {"QuiltJarOfAnOutdatedFabricNameKeepsItsName",
     {{"a.jar", false, "M", "1", "M-1.jar"},
      {"b.jar", true, "M", "1", "M-1.jar", "x", true},
      {"c.jar", false, "M", "2", "M-2.jar"}},
     {{"M-2.jar", "c.jar"}, {"b.jar", "b.jar"}}},
    {"VersionsDifferingOnlyInSlashShareOneFile",
     {{"a.jar", false, "M", "1/0", "M-10.jar"}, {"b.jar", false, "M", "10", "M-10.jar"}},
     {{"M-10.jar", "b.jar"}}},
    {"SuffixedVersionStaysBesideItsRelease",  // "_beta" is not a pre-release mark
     {{"a.jar", false, "M", "0.9.0", "M-0.9.0.jar"},
      {"b.jar", false, "M", "0.10.0", "M-0.10.0.jar"},
      {"c.jar", false, "M", "0.10.0_beta", "M-0.10.0_beta.jar"}},
     {{"M-0.10.0.jar", "b.jar"}, {"M-0.10.0_beta.jar", "c.jar"}}},
    // Real jars whose newer version byte-wise order deleted, and two mods that kept a template's
    // name.
    {"RealVersionPairsKeepTheNewer",
     {{"emi-1.1.10+1.20.4+fabric.jar", false, "EMI", "1.1.10+1.20.4+fabric",
       "EMI-1.1.10+1.20.4+fabric.jar", "emi"},
      {"emi-1.1.4+1.20.4+fabric.jar", false, "EMI", "1.1.4+1.20.4+fabric",
       "EMI-1.1.4+1.20.4+fabric.jar", "emi"},
      {"lithium-fabric-mc1.20.4-0.12.10.jar", false, "Lithium", "mc1.20.4-0.12.10",
       "Lithium-mc1.20.4-0.12.10.jar", "lithium"},
      {"lithium-fabric-mc1.20.4-0.12.9.jar", false, "Lithium", "mc1.20.4-0.12.9",
       "Lithium-mc1.20.4-0.12.9.jar", "lithium"},
      {"torches.jar", false, "Example mod", "1.0.0", "Example mod-1.0.0.jar", "cooltorches"},
      {"zother.jar", false, "Example mod", "1.0.1", "Example mod-1.0.1.jar", "othermod"}},
     {{"EMI-1.1.10+1.20.4+fabric.jar", "emi-1.1.10+1.20.4+fabric.jar"},
      {"Lithium-mc1.20.4-0.12.10.jar", "lithium-fabric-mc1.20.4-0.12.10.jar"},
      {"Example mod-1.0.0.jar", "torches.jar"},
      {"Example mod-1.0.1.jar", "zother.jar"}}},
    {"GameVersionPrefixedVersionsKeepTheNewest",
     {{"a.jar", false, "Lithium", "mc1.20.4-0.12.9", "Lithium-mc1.20.4-0.12.9.jar", "lithium"},
      {"b.jar", false, "Lithium", "mc1.20.4-0.12.10", "Lithium-mc1.20.4-0.12.10.jar", "lithium"},
      {"c.jar", false, "Lithium", "mc1.20.1-0.11.2", "Lithium-mc1.20.1-0.11.2.jar", "lithium"}},
     {{"Lithium-mc1.20.4-0.12.10.jar", "b.jar"}}},
    {"GameVersionPutInFrontKeepsBoth",  // a change of numbering: the order says nothing
     {{"a.jar", false, "M", "1.20-2.8.11", "M-1.20-2.8.11.jar"},
      {"b.jar", false, "M", "2.8.10", "M-2.8.10.jar"}},
     {{"M-1.20-2.8.11.jar", "a.jar"}, {"M-2.8.10.jar", "b.jar"}}},
    {"JarReplacedInTheRenamePassOutdatesNothing",  // "10" is gone, "1/0" is older than "2"
     {{"a.jar", false, "M", "10", "M-10.jar"},
      {"b.jar", false, "M", "2", "M-2.jar"},
      {"c.jar", false, "M", "1/0", "M-10.jar"}},
     {{"M-2.jar", "b.jar"}}},
    // c.jar would take what a.jar became, but is another mod: it keeps its name, and a.jar's
    // file goes as outdated.
    {"AnotherModOfTheSameFileNameKeepsItsName",
     {{"a.jar", false, "Example mod", "1.0.0", "Example mod-1.0.0.jar", "cooltorches"},
      {"b.jar", false, "Example mod", "1.0.1", "Example mod-1.0.1.jar", "cooltorches"},
      {"c.jar", false, "Example mod", "1.0.0", "Example mod-1.0.0.jar", "othermod", true}},
     {{"Example mod-1.0.1.jar", "b.jar"}, {"c.jar", "c.jar"}}},
    // A mod without a name goes by its id, so nameless mods of different ids are different mods.
    {"NamelessModsAreTheirIds",
     {{"a.jar", false, "", "1", "lib-a-1.jar", "lib-a"},
      {"b.jar", false, "", "2", "lib-a-2.jar", "lib-a"},
      {"c.jar", false, "", "3", "lib-b-3.jar", "lib-b"}},
     {{"lib-a-2.jar", "b.jar"}, {"lib-b-3.jar", "c.jar"}}},
    // A disabled copy is the rollback a player keeps: it neither outdates nor is outdated.
    {"DisabledOlderVersionStays",
     {{"a.jar.disabled", false, "M", "1", "M-1.jar.disabled"},
      {"b.jar", false, "M", "2", "M-2.jar"}},
     {{"M-1.jar.disabled", "a.jar.disabled"}, {"M-2.jar", "b.jar"}}},
    {"DisabledNewerVersionOutdatesNothing",
     {{"a.jar", false, "M", "1", "M-1.jar"},
      {"b.jar.disabled", false, "M", "2", "M-2.jar.disabled"},
      {"c.jar.disabled", false, "M", "3", "M-3.jar.disabled"}},
     {{"M-1.jar", "a.jar"},
      {"M-2.jar.disabled", "b.jar.disabled"},
      {"M-3.jar.disabled", "c.jar.disabled"}}},
    {"NameOfRemovedCharactersIsTheId",  // "???" would give "-1.jar"; it is the mod "lib-a"
     {{"a.jar", false, "???", "1", "lib-a-1.jar", "lib-a"},
      {"b.jar", false, "", "2", "lib-a-2.jar", "lib-a"}},
     {{"lib-a-2.jar", "b.jar"}}},
};

class RemovalCases : public RemovalPass, public testing::WithParamInterface<RemovalCase> {};

// Every jar is renamed and logged; the outdated ones then go without a line.
TEST_P(RemovalCases, LeavesTheNewestSilently) {
  const RemovalCase& row = GetParam();
  Files bytes;
  Lines lines;
  for (const JarSpec& jar : row.jars) {
    bytes[jar.file] = jar.quilt ? quiltJar(at(jar.file), jar.name, jar.version)
                                : fabricJar(at(jar.file), jar.name, jar.version, jar.id);
    // A Quilt jar kept here finds the Fabric jar of its id under its new name.
    lines.push_back(jar.keeps ? "[RENAME MOD] keep " + jar.file + ": " + jar.newName + " is taken" +
                                    (jar.quilt ? " by the Fabric jar of the same mod" : "")
                              : "[RENAME MOD] " + jar.file + " >> " + jar.newName);
  }
  Files expected;
  for (const auto& [name, file] : row.kept) expected[name] = bytes.at(file);
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines, lines);
  EXPECT_EQ(folderContents(mods), expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, RemovalCases, testing::ValuesIn(removalCases),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(RemovalPass, VanishedFileIsRemoveError) {
  if (onWindows) GTEST_SKIP() << noPreload;
  fabricJar(at("a.jar"), "M", "1");
  std::string newest = fabricJar(at("b.jar"), "M", "2");
  // The file goes after the run has looked at it, just before it is unlinked.
  ToolRun result =
      run(preloading(MODTIDY_RACE_PRELOAD, {{"MODTIDY_TEST_RACE_CALL", "unlink"},
                                            {"MODTIDY_TEST_RACE_NAME", "M-1.jar"},
                                            {"MODTIDY_TEST_RACE_RUN", "rm mods/M-1.jar"}}));
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(result.lines.size(), 3u);
  EXPECT_EQ(result.lines[2], "[REMOVE MOD] remove ./mods/M-1.jar: No such file or directory");
  EXPECT_EQ(folderContents(mods), (Files{{"M-2.jar", newest}}));
}

}  // namespace
