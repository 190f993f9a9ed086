// outdated_test.cpp - the version order and the choice of outdated Fabric jars.
#include "outdated.h"

#include <gtest/gtest.h>

namespace {

// Checks versionSortsBefore on a table of version pairs and outdatedFabricJars on short lists of
// mods. Each table row becomes one test that asks the order in both directions, and a further test
// asks it of each version against itself. The jar tests build their records with one helper that
// gives them all the same ID, so the name alone tells two mods apart, and they compare the
// returned file names in exact order.
enum class Order { Before, After, Unordered };  // how a relates to b

struct VersionCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only ASCII letters
  // and digits.
  const char* label;
  std::string a, b;
  // Unordered also stands for versions that compare Equal: "1.0" and "1.0.0" both reduce to the
  // single token "1", so neither sorts before the other.
  Order order;
};
// GoogleTest finds this by the argument's type, so it must stay in the namespace of VersionCase;
// failures then show the label instead of raw bytes.
void PrintTo(const VersionCase& row, std::ostream* os) { *os << row.label; }

const VersionCase versionCases[] = {
    {"MinorTenAfterNine", "1.9", "1.10", Order::Before},  // byte-wise would delete 1.10
    {"PatchNumeric", "1.0.2", "1.0.10", Order::Before},
    {"MissingComponentIsZero", "1.0", "1.0.0", Order::Unordered},
    {"MissingComponentBelowOne", "1.0", "1.0.1", Order::Before},
    {"LeadingZerosIgnored", "1.02", "1.2", Order::Unordered},
    {"LeadingZerosStillNumeric", "1.09", "1.10", Order::Before},
    {"HugeNumbers", "1.99999999999999999999999", "1.100000000000000000000000", Order::Before},
    {"ManyComponents", "1.2.3.4.5", "1.2.3.4.6", Order::Before},
    {"PreReleaseBeforeRelease", "1.0.0-beta.1", "1.0.0", Order::Before},
    {"PreReleaseNumericIdentifiers", "1.0.0-beta.2", "1.0.0-beta.11", Order::Before},
    {"PreReleaseNumericBeforeAlpha", "1.0.0-1", "1.0.0-alpha", Order::Before},
    {"PreReleaseAlphaBytewise", "1.0.0-alpha", "1.0.0-beta", Order::Before},
    {"PreReleaseShorterFirst", "1.0.0-alpha", "1.0.0-alpha.1", Order::Before},
    {"PreReleaseWithHyphen", "1.0.0-rc-1", "1.0.0-rc-2", Order::Before},
    {"PreReleaseOfHigherCore", "1.0.0", "1.0.1-alpha", Order::Before},
    {"BuildIgnored", "2.1+mc1.20", "2.1+mc1.19", Order::Unordered},
    {"BuildDoesNotHideCore", "2.1+mc1.20", "2.2+mc1.19", Order::Before},
    {"PlusBeforeDashIsBuild", "1.0+a-b", "1.0", Order::Unordered},  // no pre-release part
    {"PlusBeforeDashNotPre", "1.0-rc", "1.0+a-b", Order::Before},
    {"NonSemanticBytewise", "r10", "r9", Order::Before},  // as written, no numeric reading
    {"NonSemanticUpperBeforeLower", "Beta", "alpha", Order::Before},
    {"NonSemanticPrefixFirst", "v1", "v1a", Order::Before},
    {"NonSemanticEqual", "v1_x", "v1_x", Order::Unordered},
    {"MixedUnordered", "0.9.0", "0.10.0_beta", Order::Unordered},
    {"EmptyIsNonSemantic", "", "1.0", Order::Unordered},
    {"EmptyPreIsNonSemantic", "1.0-", "1.0", Order::Unordered},
    {"EmptyBuildIsNonSemantic", "1.0+", "1.0", Order::Unordered},
    {"EmptyComponentIsNonSemantic", "1..0", "1.0", Order::Unordered},
    {"BadPreCharacterIsNonSemantic", "1.0-rc_1", "1.0", Order::Unordered},
    {"PlaceholderIsNonSemantic", "${version}", "1.0", Order::Unordered},
};
class VersionSortsBefore : public testing::TestWithParam<VersionCase> {};
TEST_P(VersionSortsBefore, Orders) {
  const VersionCase& row = GetParam();
  EXPECT_EQ(versionSortsBefore(row.a, row.b), row.order == Order::Before);
  // An order that said yes both ways would let two jars outdate each other.
  EXPECT_EQ(versionSortsBefore(row.b, row.a), row.order == Order::After);
}
INSTANTIATE_TEST_SUITE_P(Cases, VersionSortsBefore, testing::ValuesIn(versionCases),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(VersionSortsBefore, IsIrreflexive) {
  for (const VersionCase& row : versionCases) {
    EXPECT_FALSE(versionSortsBefore(row.a, row.a)) << row.label;
  }
}

// The aggregate takes the version before the name, the reverse of the parameters here.
FabricModJson fabric(std::string name, std::string version) {
  return FabricModJson{"id", std::move(version), std::move(name)};
}

TEST(OutdatedFabricJars, KeepsOnlyTheNewestOfEachMod) {
  std::vector<FabricModJson> mods = {
      fabric("Mod", "1.10"),  fabric("Mod", "1.9"), fabric("Mod", "1.2"),
      fabric("Other", "1.0"), fabric("mod", "0.1"),  // another mod: the name differs in case
  };
  // Both are outdated by 1.10, since 10 is above 9 and 2 as a number, and they come back in list
  // order.
  EXPECT_EQ(outdatedFabricJars(mods), (std::vector<std::string>{"Mod-1.9.jar", "Mod-1.2.jar"}));
}

TEST(OutdatedFabricJars, SameVersionTwiceIsOneFileDeletedOnce) {
  std::vector<FabricModJson> mods = {fabric("M", "1"), fabric("M", "1"), fabric("M", "2")};
  // Only the second "1" record takes part, but the file is reported at the place of the first.
  EXPECT_EQ(outdatedFabricJars(mods), std::vector<std::string>{"M-1.jar"});
}

TEST(OutdatedFabricJars, VersionsSharingOneFileAreKept) {
  // "1/0" and "10" sort apart but both jars are "M-10.jar": deleting it would delete the newer.
  std::vector<FabricModJson> mods = {fabric("M", "1/0"), fabric("M", "10")};
  EXPECT_TRUE(outdatedFabricJars(mods).empty());
}

TEST(OutdatedFabricJars, MixedKindsLeaveEachKindsNewest) {
  // Byte-wise across kinds this is a cycle that would delete all three.
  std::vector<FabricModJson> mods = {fabric("M", "0.9.0"), fabric("M", "0.10.0"),
                                     fabric("M", "0.10.0_beta")};
  // "0.9.0" loses at 9 against 10, while "0.10.0" ends where "0.10.0_beta" goes on with "_beta", a
  // pair without an order, so both stay.
  EXPECT_EQ(outdatedFabricJars(mods), std::vector<std::string>{"M-0.9.0.jar"});
}

TEST(OutdatedFabricJars, EmptyNamesAreOneMod) {
  std::vector<FabricModJson> mods = {fabric("", "1"), fabric("", "2")};
  EXPECT_EQ(outdatedFabricJars(mods), std::vector<std::string>{"-1.jar"});
}

}  // namespace
