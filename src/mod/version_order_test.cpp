// version_order_test.cpp - the version order.
#include "mod/version_order.h"

#include <gtest/gtest.h>

#include <random>

#include "testing/test_util.h"

// Checks the version order in two ways: a table of version pairs with their expected relation, and
// a property test over a fixed set mixed with generated versions. The table pins single rules, and
// each pair is compared in both directions. The property test first fills a matrix with the
// relation of each version to each other one, then looks in it for a pair or triple that breaks
// the laws of a strict partial order. The printers let a failure show a relation or a row by name.
void PrintTo(VersionOrder order, std::ostream* os) {
  // Indexed by the enum's value, so the names must stand in the order VersionOrder declares them:
  // before is 0, unordered is 3.
  const char* names[] = {"before", "after", "equal", "unordered"};
  *os << names[static_cast<int>(order)];
}

namespace {

// One row of the table. The versions are owned strings, so the views that the tokens hold stay
// valid throughout a comparison.
struct VersionCase {
  // Becomes the end of the test's name, so GoogleTest needs it unique among the rows and made of
  // letters, digits and underscores.
  const char* label;
  std::string a, b;
  VersionOrder order;  // how a relates to b
};
// Stands in the same namespace as VersionCase, where GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const VersionCase& row, std::ostream* os) { *os << row.label; }

// Short names for the table. `after` has none because a row never states it: write such a pair
// with its versions swapped.
constexpr VersionOrder before = VersionOrder::before, equal = VersionOrder::equal,
                       unordered = VersionOrder::unordered;

// A row's result comes from the first position where the tokens differ, once the dash runs agree.
// "1.0" against "1.0.1": the first drops its ".0" and is the single token "1", the second keeps
// all five tokens, so position two sets the end against "." and gives before. "1.0." against "1.":
// the zero stays because a dot follows it, so position three sets a number against the end and
// gives unordered.
const VersionCase versionCases[] = {
    // Real pairs that byte-wise order got wrong, deleting the newer jar.
    {"GamePrefixedPatch", "mc1.20.4-0.12.9", "mc1.20.4-0.12.10", before},
    {"TwoBuildSuffixes", "1.1.4+1.20.4+fabric", "1.1.10+1.20.4+fabric", before},
    {"LetterPrefixedMinor", "v1.9", "v1.10", before},
    {"PatchBeforeBuild", "0.92.0+1.20.1", "0.92.2+1.20.1", before},
    {"LoaderPrefixed", "fabric-1.20.1-2.4.9", "fabric-1.20.1-2.4.32", before},
    {"MinorTenAfterNine", "1.9", "1.10", before},
    {"HugeNumbers", "1.99999999999999999999999", "1.100000000000000000000000", before},
    {"LeadingZerosIgnored", "1.02", "1.2", equal},
    {"LeadingZerosStillNumbers", "1.09", "1.10", before},
    // A missing component counts as 0.
    {"MissingComponentIsZero", "1.0", "1.0.0", equal},
    {"ZerosOfAnyLength", "1.00", "1", equal},
    {"ZerosBeforePreRelease", "1.0-rc", "1.0.0-rc", equal},
    {"MissingComponentBelowOne", "1.0", "1.0.1", before},
    {"InnerZeroKept", "1.0.5", "1.5", before},
    {"ZeroBeforeDotKept", "1.0.", "1.", unordered},
    {"EndBeforeDot", "v1.2", "v1.2.1", before},
    {"WordAgainstEnd", "1.2", "1.2a", unordered},
    // Build metadata takes no part.
    {"BuildIgnored", "2.1+mc1.20", "2.1+mc1.19", equal},
    {"BuildDoesNotHideCore", "2.1+mc1.20", "2.2+mc1.19", before},
    {"DashAfterPlusIsBuild", "1.0+a-rc", "1.0", equal},
    // Pre-releases.
    {"PreReleaseNumbers", "1.0.0-beta.2", "1.0.0-beta.11", before},
    {"PreReleaseBeforeRelease", "1.0.0-rc.1", "1.0", before},
    {"PreReleaseBeforeNextPatch", "1.2-rc", "1.2.1", before},
    {"AlphaBeforeBeta", "1.0.0-alpha", "1.0.0-beta", before},
    {"BetaBeforeRc", "1.0.0-beta.3", "1.0.0-rc.1", before},
    {"PreBeforeRc", "1.0-pre", "1.0-rc", before},
    {"PreReleaseAnyCase", "1.0-RC.", "1.0-rc", equal},
    {"FinalDotIgnored", "1.0-beta.", "1.0-beta", equal},
    {"SnapshotBeforeRelease", "1.0.0-SNAPSHOT", "1.0.0", before},
    {"SnapshotBeforeNextPatch", "1.0-snapshot", "1.0.1", before},
    {"SnapshotUnrankedAgainstRc", "1.4.0-rc.2", "1.4.0-SNAPSHOT", unordered},
    {"SnapshotTwice", "2-Snapshot", "2-SNAPSHOT.", equal},
    {"PreReleaseAgainstNumber", "1.0-beta", "1.0-beta2", unordered},
    {"DotlessPreReleaseWordIsNoMark", "1.0.rc", "1.0", unordered},
    {"OnlyOneFinalDot", "1.0-rc..", "1.0", unordered},
    // Suffixes that say nothing about age.
    {"DifferentLoaders", "1.2-fabric", "1.2-quilt", unordered},
    {"LoaderSuffixAgainstRelease", "1.0.27-fabric", "1.0.27", unordered},
    {"HotfixAgainstRelease", "r1.2", "r1.2-hotfix", unordered},
    {"GameSuffixAgainstRelease", "1.0-mc1.20.1", "1.0", unordered},
    {"SuffixesAreCaseSensitive", "1.0-Fabric", "1.0-fabric", unordered},
    {"SameSuffixThenNumbers", "2.0-fabric.3", "2.0-fabric.4", before},
    {"PrefixAgainstNone", "1.0.0", "v1.0.1", unordered},
    {"EmptyAgainstPrefixed", "", "v1", unordered},
    {"EmptyAgainstNumber", "", "1", unordered},
    {"EmptyTwice", "", "+build", equal},
    {"PlaceholderAgainstNumber", "${version}", "1.0", unordered},
    // A change of numbering scheme: only versions with as many runs holding a "-" are ordered.
    {"GameVersionPutInFront", "2.8.10", "1.20-2.8.11", unordered},  // a real mod's change
    {"SuffixAddedAfterADifference", "1.0", "1.0.1-fabric", unordered},
    {"PreReleaseMarkIsNoDashRun", "0.5.11+mc1.21", "0.6.0-beta.2+mc1.21", before},
    {"UpperCaseMarkIsNoDashRun", "2.0-RC.1", "2.0.1", before},
    {"MarkWithADashIsADashRun", "1.0-rc-1", "2", unordered},  // "-rc-" is no mark
    {"DotDashIsADashRun", "1.-2", "2", unordered},
    {"RunsCountedNotDashes", "1.--2", "2-1", before},  // one run each
    {"DashInBuildIsNoDashRun", "1.0+mc-1.20", "1.1", before},
};
class CompareVersions : public testing::TestWithParam<VersionCase> {};
TEST_P(CompareVersions, OrdersBothWays) {
  const VersionCase& row = GetParam();
  // Swapping the versions turns before into after, while equal and unordered read the same both
  // ways. A row stating `after` would wrongly be expected to give it in both directions.
  const VersionOrder reverse = row.order == before ? VersionOrder::after : row.order;
  EXPECT_EQ(compareVersions(row.a, row.b), row.order);
  EXPECT_EQ(compareVersions(row.b, row.a), reverse);
  EXPECT_EQ(versionSortsBefore(row.a, row.b), row.order == before);
  // Holds for every row, since the reverse relation is after, equal or unordered, never before.
  EXPECT_FALSE(versionSortsBefore(row.b, row.a));
}
// The label replaces the row's index in the test name, as in
// Cases/CompareVersions.OrdersBothWays/MinorTenAfterNine.
INSTANTIATE_TEST_SUITE_P(Cases, CompareVersions, testing::ValuesIn(versionCases),
                         [](const auto& row) { return std::string(row.param.label); });

// Random versions from the tokens the order treats specially, and real versions: the order must
// stay a strict partial order with Equal an equivalence it respects, or some folder would lose
// every jar of a mod to a cycle; and it orders only versions of as many dash runs, counted here
// from the bytes.
TEST(CompareVersions, IsAStrictPartialOrder) {
  // Pieces are joined without regard to token borders, so neighbours can merge: "-rc" followed by
  // "-" is the one run "-rc-", no longer a pre-release mark, and "1" followed by "01" is the
  // number 101.
  const std::vector<std::string> pieces = {
      "0",    "1",  "10", "01",  "2",      "00",     ".",    "-",       "+",
      "a",    "mc", "v",  "-rc", "-beta.", "-alpha", "-RC.", "-hotfix", "-SNAPSHOT",
      "-pre", ".0", "1.", ".1",  "-rc.",   "-rc-",   ".-"};
  std::vector<std::string> versions = {"mc1.20.4-0.12.9",
                                       "mc1.20.4-0.12.10",
                                       "1.1.4+1.20.4+fabric",
                                       "1.1.10+1.20.4+fabric",
                                       "v1.9",
                                       "v1.10",
                                       "0.92.0+1.20.1",
                                       "0.92.2+1.20.1",
                                       "1.0.0-beta.2",
                                       "1.0.0-beta.11",
                                       "1.0.0-rc.1",
                                       "1.0",
                                       "1.0.0",
                                       "1.0.0-SNAPSHOT",
                                       "1.4.0-rc.2",
                                       "1.2-fabric",
                                       "r1.2-hotfix",
                                       "fabric-1.20.1-2.4.32",
                                       "0.5.1-1.20.1",
                                       "2.0.0-alpha.1+mc1.20",
                                       "",
                                       "1.0-beta2",
                                       "2.8.10",
                                       "1.20-2.8.11"};
  // A fixed seed, with plain remainders instead of a library distribution, gives the same versions
  // on every platform, so a failure can be repeated.
  std::mt19937 random(7);
  // The fixed versions count towards the 500. A version generated twice does no harm: it must
  // simply compare equal to its twin.
  while (versions.size() < 500) {
    std::string version;
    // Joins one to seven pieces; the count is drawn once, before the first piece.
    for (size_t n = 1 + random() % 7; n > 0; --n) version += pieces[random() % pieces.size()];
    versions.push_back(version);
  }
  const size_t n = versions.size();
  // Row i, column j holds how version i relates to version j. The triple loop below may look up
  // some 125 million relations, too many to compare the strings anew each time.
  std::vector<VersionOrder> order(n * n);
  for (size_t i = 0; i < n; ++i) {
    // Both directions are computed, not mirrored, because their agreement is one of the things
    // under test.
    for (size_t j = 0; j < n; ++j) order[i * n + j] = compareVersions(versions[i], versions[j]);
  }
  auto at = [&](size_t i, size_t j) { return order[i * n + j]; };
  auto flipped = [](VersionOrder o) {
    return o == VersionOrder::before ? VersionOrder::after
                                     : (o == VersionOrder::after ? VersionOrder::before : o);
  };
  size_t chains = 0;  // a < b < c triples seen, so that the test cannot pass on an empty order
  for (size_t a = 0; a < n; ++a) {
    // A version must equal itself, or it could sort before itself. ASSERT ends the test at the
    // first counterexample, and the message names the versions.
    ASSERT_EQ(at(a, a), equal) << versions[a];
    for (size_t b = 0; b < n; ++b) {
      ASSERT_EQ(at(b, a), flipped(at(a, b))) << versions[a] << " / " << versions[b];
      if (at(a, b) != unordered) {
        ASSERT_EQ(dashRunCount(versions[a]), dashRunCount(versions[b]))
            << versions[a] << " / " << versions[b];
      }
      // A pair related by `after` needs no pass of its own: the mirror check above makes it
      // `before` when the loops reach it the other way round.
      if (at(a, b) != before && at(a, b) != equal) continue;
      for (size_t c = 0; c < n; ++c) {
        if (at(a, b) == equal) {
          // Equal versions stand in for each other against every third version.
          ASSERT_EQ(at(a, c), at(b, c))
              << versions[a] << " = " << versions[b] << " ? " << versions[c];
        } else if (at(b, c) == before) {
          ++chains;
          // Transitivity: from "1.0.0-beta.2" < "1.0.0-rc.1" and "1.0.0-rc.1" < "1.0" must follow
          // "1.0.0-beta.2" < "1.0". Unordered would fail here as well as after.
          ASSERT_EQ(at(a, c), before)
              << versions[a] << " < " << versions[b] << " < " << versions[c];
        }
      }
    }
  }
  // The count depends on the seed, the pieces and the fixed versions, so a change to any of them
  // can move it across this floor.
  EXPECT_GT(chains, 50000u);
}

}  // namespace
