// outdated_test.cpp - the choice of outdated Fabric jars.
#include "mod/outdated.h"

#include <gtest/gtest.h>

#include <random>

#include "testing/test_util.h"

namespace {

FabricModJson fabric(std::string name, std::string version, std::string id = "id") {
  return FabricModJson{std::move(id), std::move(version), std::move(name)};
}

TEST(OutdatedFabricJars, KeepsOnlyTheNewestOfEachMod) {
  std::vector<FabricModJson> mods = {
      fabric("Mod", "1.10"),  fabric("Mod", "1.9"), fabric("Mod", "1.2"),
      fabric("Other", "1.0"), fabric("mod", "0.1"),  // another mod: the name differs in case
  };
  EXPECT_EQ(outdatedFabricJars(mods), (std::vector<std::string>{"Mod-1.9.jar", "Mod-1.2.jar"}));
}

TEST(OutdatedFabricJars, AModIsItsNameAndItsId) {
  std::vector<FabricModJson> mods = {
      fabric("Example mod", "1.0.0", "cooltorches"),
      fabric("Example mod", "1.0.1", "othermod"),  // the template's name kept: another mod
      fabric("Lib", "1", "lib"),
      fabric("Lib", "2", "lib_renamed"),  // an id changed between versions: both stay
      fabric("Lib", "3", "Lib"),          // ids compare byte for byte
      fabric("M", "1", "m"),
      fabric("M", "2", "m"),
  };
  EXPECT_EQ(outdatedFabricJars(mods), std::vector<std::string>{"M-1.jar"});
}

TEST(OutdatedFabricJars, OrderOfTheWalk) {
  // Deleted in list order of the outdated records, whichever record outdates them.
  std::vector<FabricModJson> mods = {fabric("A", "2"), fabric("B", "1"), fabric("A", "1"),
                                     fabric("B", "3"), fabric("A", "3"), fabric("B", "2")};
  EXPECT_EQ(outdatedFabricJars(mods),
            (std::vector<std::string>{"A-2.jar", "B-1.jar", "A-1.jar", "B-2.jar"}));
}

TEST(OutdatedFabricJars, SameVersionTwiceIsOneFileDeletedOnce) {
  std::vector<FabricModJson> mods = {fabric("M", "1"), fabric("M", "1.0"), fabric("M", "1"),
                                     fabric("M", "2")};
  EXPECT_EQ(outdatedFabricJars(mods), (std::vector<std::string>{"M-1.jar", "M-1.0.jar"}));
}

TEST(OutdatedFabricJars, VersionsSharingOneFileAreKept) {
  // "1/0" and "10" sort apart but both jars are "M-10.jar": deleting it would delete the newer.
  std::vector<FabricModJson> mods = {fabric("M", "1/0"), fabric("M", "10")};
  EXPECT_TRUE(outdatedFabricJars(mods).empty());
}

TEST(OutdatedFabricJars, ReplacedJarOutdatesNothing) {
  // "1/0" took the file of "10", so "10" is gone and cannot outdate "2"; were it asked, every
  // jar of the mod would go.
  std::vector<FabricModJson> mods = {fabric("M", "10"), fabric("M", "2"), fabric("M", "1/0")};
  EXPECT_EQ(outdatedFabricJars(mods), std::vector<std::string>{"M-10.jar"});
  // The same name and version for two mods: the file holds the second, which is not outdated.
  mods = {fabric("Example mod", "1.0.0", "cooltorches"),
          fabric("Example mod", "1.0.1", "cooltorches"),
          fabric("Example mod", "1.0.0", "othermod")};
  EXPECT_TRUE(outdatedFabricJars(mods).empty());
}

TEST(OutdatedFabricJars, UnorderedNewestVersionsAllStay) {
  std::vector<FabricModJson> mods = {fabric("M", "0.9.0"), fabric("M", "0.10.0"),
                                     fabric("M", "0.10.0-fabric"), fabric("M", "0.10.0-quilt")};
  EXPECT_EQ(outdatedFabricJars(mods), std::vector<std::string>{"M-0.9.0.jar"});
}

TEST(OutdatedFabricJars, EachNumberingSchemeKeepsItsNewest) {
  // The mod put the game version in front: "2.8.10" and "1.20-2.8.11" say nothing of each other.
  std::vector<FabricModJson> mods = {fabric("M", "2.8.9"), fabric("M", "1.20-2.8.10"),
                                     fabric("M", "2.8.10"), fabric("M", "1.20-2.8.11"),
                                     fabric("M", "1.20-2.8.9")};
  EXPECT_EQ(outdatedFabricJars(mods),
            (std::vector<std::string>{"M-2.8.9.jar", "M-1.20-2.8.10.jar", "M-1.20-2.8.9.jar"}));
}

TEST(OutdatedFabricJars, AgreesWithThePairwiseWalk) {
  const std::vector<std::string> pieces = {"0",   "1",      "2",         "10", ".",  ".0", "-",
                                           "-rc", "-beta.", "-SNAPSHOT", "a",  "mc", "+b"};
  std::mt19937 random(11);
  for (int folder = 0; folder < 300; ++folder) {
    std::vector<FabricModJson> mods;
    for (size_t n = random() % 40; n > 0; --n) {
      std::string version;
      if (!mods.empty() && random() % 3 == 0) {
        // Another version with a "/" put in: the two share one file.
        version = mods[random() % mods.size()].Version;
        version.insert(random() % (version.size() + 1), "/");
      } else {
        for (size_t k = 1 + random() % 5; k > 0; --k) version += pieces[random() % pieces.size()];
      }
      // Three names and two ids: the same name with another id is another mod.
      mods.push_back(fabric(std::string(1, static_cast<char>('A' + random() % 3)), version,
                            random() % 4 == 0 ? "other" : "id"));
    }
    ASSERT_EQ(outdatedFabricJars(mods), pairwiseWalk(mods)) << "folder " << folder;
  }
}

TEST(OutdatedFabricJars, EmptyNamesAreOneMod) {
  std::vector<FabricModJson> mods = {fabric("", "1"), fabric("", "2")};
  EXPECT_EQ(outdatedFabricJars(mods), std::vector<std::string>{"-1.jar"});
}

// The run keeps a value over keptTextLength bytes as its digest: a long name or id still tells
// one mod from another, byte for byte, while a long version is ordered against no other, so
// that no jar goes on its account. ("/" leaves the file name, so the versions name short files.)
TEST(OutdatedFabricJars, LongValuesKeptAsDigests) {
  const std::string longName(300, 'N'), longId(300, 'i');
  const std::string otherName = longName.substr(1) + "M", otherId = longId.substr(1) + "j";
  const std::string slashes(keptTextLength, '/');
  struct Case {
    const char* label;
    std::vector<FabricModJson> mods;
    std::vector<std::string> outdated;
  };
  const Case cases[] = {
      {"long name and id",
       {fabric(longName, "1", longId), fabric(longName, "2", longId)},
       {longName + "-1.jar"}},
      {"long names that differ", {fabric(longName, "1"), fabric(otherName, "2")}, {}},
      {"long ids that differ", {fabric("M", "1", longId), fabric("M", "2", otherId)}, {}},
      {"version kept whole", {fabric("M", "1" + slashes.substr(1)), fabric("M", "2")}, {"M-1.jar"}},
      {"older version too long", {fabric("M", "1" + slashes), fabric("M", "2")}, {}},
      {"newer version too long", {fabric("M", "1"), fabric("M", "2" + slashes)}, {}},
      {"too long beside two ordered",
       {fabric("M", "1"), fabric("M", "3" + slashes), fabric("M", "2")},
       {"M-1.jar"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(outdatedFabricJars(row.mods), row.outdated);
  }
}

}  // namespace
