// removal_test.cpp - the removal of outdated Fabric jars end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mod_jars.h"
#include "tool_run.h"

namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

using RemovalPass = ModsFolderTest;

TEST_F(RemovalPass, OlderVersionsAreDeletedSilently) {
  fabricJar(at("a.jar"), "M", "1.9");
  std::string newest = fabricJar(at("b.jar"), "M", "1.10");
  fabricJar(at("c.jar"), "M", "1.2.0-beta.1");
  std::string other = fabricJar(at("d.jar"), "Solo", "3");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(
      result.lines,
      (Lines{"[RENAME MOD] a.jar >> M-1.9.jar", "[RENAME MOD] b.jar >> M-1.10.jar",
             "[RENAME MOD] c.jar >> M-1.2.0-beta.1.jar", "[RENAME MOD] d.jar >> Solo-3.jar"}));
  EXPECT_EQ(folderContents(mods), (Files{{"M-1.10.jar", newest}, {"Solo-3.jar", other}}));
}

TEST_F(RemovalPass, SameVersionTwiceAndANewerOne) {
  fabricJar(at("a.jar"), "M", "1");
  fabricJar(at("b.jar"), "M", "1");
  std::string newest = fabricJar(at("c.jar"), "M", "2");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(folderContents(mods), (Files{{"M-2.jar", newest}}));
}

TEST_F(RemovalPass, SameVersionTwiceAloneStays) {
  fabricJar(at("a.jar"), "M", "1");
  std::string later = fabricJar(at("b.jar"), "M", "1");
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(folderContents(mods), (Files{{"M-1.jar", later}}));
}

TEST_F(RemovalPass, QuiltModIsNeverCompared) {
  std::string fabric = fabricJar(at("a.jar"), "M", "1");
  std::string quilt = quiltJar(at("b.jar"), "M", "2");
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(folderContents(mods), (Files{{"M-1.jar", fabric}, {"M-2.jar", quilt}}));
}

TEST_F(RemovalPass, QuiltJarUnderAnOutdatedFabricNameIsDeleted) {
  fabricJar(at("a.jar"), "M", "1");
  quiltJar(at("b.jar"), "M", "1");  // replaces M-1.jar, a file this run renamed
  std::string newest = fabricJar(at("c.jar"), "M", "2");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(folderContents(mods), (Files{{"M-2.jar", newest}}));
}

TEST_F(RemovalPass, VersionsDifferingOnlyInSlashShareOneFile) {
  fabricJar(at("a.jar"), "M", "1/0");
  std::string later = fabricJar(at("b.jar"), "M", "10");
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(folderContents(mods), (Files{{"M-10.jar", later}}));
}

TEST_F(RemovalPass, SuffixedVersionStaysBesideItsRelease) {
  fabricJar(at("a.jar"), "M", "0.9.0");
  std::string release = fabricJar(at("b.jar"), "M", "0.10.0");
  std::string suffixed = fabricJar(at("c.jar"), "M", "0.10.0_beta");  // not a pre-release mark
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(folderContents(mods),
            (Files{{"M-0.10.0.jar", release}, {"M-0.10.0_beta.jar", suffixed}}));
}

// Real jars whose newer version byte-wise order deleted, and two mods that kept a template's name.
TEST_F(RemovalPass, RealVersionPairsKeepTheNewer) {
  fabricJar(at("emi-1.1.10+1.20.4+fabric.jar"), "EMI", "1.1.10+1.20.4+fabric", "emi");
  fabricJar(at("emi-1.1.4+1.20.4+fabric.jar"), "EMI", "1.1.4+1.20.4+fabric", "emi");
  fabricJar(at("lithium-fabric-mc1.20.4-0.12.10.jar"), "Lithium", "mc1.20.4-0.12.10", "lithium");
  fabricJar(at("lithium-fabric-mc1.20.4-0.12.9.jar"), "Lithium", "mc1.20.4-0.12.9", "lithium");
  fabricJar(at("torches.jar"), "Example mod", "1.0.0", "cooltorches");
  fabricJar(at("zother.jar"), "Example mod", "1.0.1", "othermod");
  Files before = folderContents(mods);
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(
      result.lines,
      (Lines{"[RENAME MOD] emi-1.1.10+1.20.4+fabric.jar >> EMI-1.1.10+1.20.4+fabric.jar",
             "[RENAME MOD] emi-1.1.4+1.20.4+fabric.jar >> EMI-1.1.4+1.20.4+fabric.jar",
             "[RENAME MOD] lithium-fabric-mc1.20.4-0.12.10.jar >> Lithium-mc1.20.4-0.12.10.jar",
             "[RENAME MOD] lithium-fabric-mc1.20.4-0.12.9.jar >> Lithium-mc1.20.4-0.12.9.jar",
             "[RENAME MOD] torches.jar >> Example mod-1.0.0.jar",
             "[RENAME MOD] zother.jar >> Example mod-1.0.1.jar"}));
  EXPECT_EQ(folderContents(mods),
            (Files{{"EMI-1.1.10+1.20.4+fabric.jar", before["emi-1.1.10+1.20.4+fabric.jar"]},
                   {"Lithium-mc1.20.4-0.12.10.jar", before["lithium-fabric-mc1.20.4-0.12.10.jar"]},
                   {"Example mod-1.0.0.jar", before["torches.jar"]},
                   {"Example mod-1.0.1.jar", before["zother.jar"]}}));
}

TEST_F(RemovalPass, GameVersionPrefixedVersionsKeepTheNewest) {
  fabricJar(at("a.jar"), "Lithium", "mc1.20.4-0.12.9", "lithium");
  std::string newest = fabricJar(at("b.jar"), "Lithium", "mc1.20.4-0.12.10", "lithium");
  fabricJar(at("c.jar"), "Lithium", "mc1.20.1-0.11.2", "lithium");
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(folderContents(mods), (Files{{"Lithium-mc1.20.4-0.12.10.jar", newest}}));
}

TEST_F(RemovalPass, JarReplacedInTheRenamePassOutdatesNothing) {
  fabricJar(at("a.jar"), "M", "10");
  std::string kept = fabricJar(at("b.jar"), "M", "2");
  fabricJar(at("c.jar"), "M", "1/0");  // replaces M-10.jar: "10" is gone, "1/0" is older than "2"
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(folderContents(mods), (Files{{"M-2.jar", kept}}));
}

TEST_F(RemovalPass, ModSharingAFileWithAnotherModStays) {
  fabricJar(at("a.jar"), "Example mod", "1.0.0", "cooltorches");
  std::string newer = fabricJar(at("b.jar"), "Example mod", "1.0.1", "cooltorches");
  std::string other = fabricJar(at("c.jar"), "Example mod", "1.0.0", "othermod");  // replaces a
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(folderContents(mods),
            (Files{{"Example mod-1.0.0.jar", other}, {"Example mod-1.0.1.jar", newer}}));
}

// A mod without a name goes by its id, so nameless mods of different ids are different mods.
TEST_F(RemovalPass, NamelessModsAreTheirIds) {
  fabricJar(at("a.jar"), "", "1", "lib-a");
  std::string newest = fabricJar(at("b.jar"), "", "2", "lib-a");
  std::string other = fabricJar(at("c.jar"), "", "3", "lib-b");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines,
            (Lines{"[RENAME MOD] a.jar >> lib-a-1.jar", "[RENAME MOD] b.jar >> lib-a-2.jar",
                   "[RENAME MOD] c.jar >> lib-b-3.jar"}));
  EXPECT_EQ(folderContents(mods), (Files{{"lib-a-2.jar", newest}, {"lib-b-3.jar", other}}));
}

TEST_F(RemovalPass, EmptyNamesAndIdsAreOneMod) {
  fabricJar(at("a.jar"), "", "1", "");
  std::string newest = fabricJar(at("b.jar"), "", "2", "");
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(folderContents(mods), (Files{{"-2.jar", newest}}));
}

TEST_F(RemovalPass, VanishedFileIsRemoveError) {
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
