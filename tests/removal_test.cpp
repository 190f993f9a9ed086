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

TEST_F(RemovalPass, MixedVersionKindsKeepEachKindsNewest) {
  fabricJar(at("a.jar"), "M", "0.9.0");
  std::string semantic = fabricJar(at("b.jar"), "M", "0.10.0");
  std::string freeForm = fabricJar(at("c.jar"), "M", "0.10.0_beta");
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(folderContents(mods),
            (Files{{"M-0.10.0.jar", semantic}, {"M-0.10.0_beta.jar", freeForm}}));
}

TEST_F(RemovalPass, EmptyNamesAreOneMod) {
  fabricJar(at("a.jar"), "", "1");
  std::string newest = fabricJar(at("b.jar"), "", "2");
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
