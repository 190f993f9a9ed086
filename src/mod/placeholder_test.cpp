// placeholder_test.cpp - which versions are placeholders, and names without formatting codes.
#include "mod/placeholder.h"

#include <gtest/gtest.h>

namespace {

// Checks placeholder detection and formatting-code removal against two tables, one gtest case to a
// row. Each table feeds its own parameterized fixture, whose test body reads the row through
// GetParam. The removal is run both through the copying function and in place, and both must give
// the same text.
struct VersionCase {
  const char* version;
  bool placeholder;
};
// "1.0@2@3" is real because the token "@2@" has no capital, and "PLANT:1" because the "ANT:" in it
// follows a letter.
const VersionCase versionCases[] = {
    {"${file.jarVersion}", true},
    {"${version}", true},
    {"1.12.2-${version}", true},
    {"$version", true},
    {"$version_chameleon", true},
    {"$VERSION$", true},
    {"@VERSION@", true},
    {"@VERSION@.@BUILD_NUMBER@", true},
    {"1.0-@BUILD@", true},
    {"@MC_VERSION@-1", true},
    {"ANT:VERSION", true},
    {"1.0.ANT:BUILD", true},
    {"GRADLE:VERSION", true},
    {"", true},
    // Real versions, some with the same characters
    {"1.0", false},
    {"1.12.2-14.23.5.2859", false},
    {"a@b", false},
    {"@version@", false},
    {"1.0@@", false},
    {"1.0@2@3", false},
    {"@_@", false},
    {"@", false},
    {"x@y.z", false},
    {"$", false},
    {"$1", false},
    {"1.0$", false},
    {"1.0+build.5", false},
    {"v1.3.0Beta(1.7.10)", false},
    {"PLANT:1", false},
    {"ANT:", false},
    {"ant:version", false},
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of VersionCase.
// The quotes keep the empty version visible.
void PrintTo(const VersionCase& row, std::ostream* os) { *os << '"' << row.version << '"'; }
class PlaceholderVersion : public testing::TestWithParam<VersionCase> {};
TEST_P(PlaceholderVersion, Counts) {
  EXPECT_EQ(isPlaceholderVersion(GetParam().version), GetParam().placeholder);
}
INSTANTIATE_TEST_SUITE_P(Cases, PlaceholderVersion, testing::ValuesIn(versionCases));

struct NameCase {
  const char* label;
  std::string name, expected;
};
// Literals are split after "\xA7" where a hex digit follows, since a hex escape takes in every hex
// digit after it. In SignAfterSign the first sign takes the second as its code, so "c" stays.
const NameCase nameCases[] = {
    {"Code",
     "Project: \xC2\xA7"
     "4Red",
     "Project: Red"},
    {"Several",
     "\xC2\xA7l\xC2\xA7"
     "6Gold\xC2\xA7r Mod",
     "Gold Mod"},
    {"AtTheEnd", "Mod\xC2\xA7", "Mod"},
    {"BeforeMultiByte",
     "A\xC2\xA7\xC3\xA9"
     "B",
     "AB"},
    {"BeforeFourByte",
     "A\xC2\xA7\xF0\x9F\x98\x80"
     "B",
     "AB"},
    {"SignAfterSign",
     "A\xC2\xA7\xC2\xA7"
     "cB",
     "AcB"},
    {"BeforeInvalidByte",
     "A\xC2\xA7\xFF"
     "B",
     "AB"},
    {"None", "Caf\xC3\xA9", "Caf\xC3\xA9"},
    {"LoneA7ByteIsNotTheSign",
     "A\xA7"
     "4B",
     "A\xA7"
     "4B"},
    {"Empty", "", ""},
};
void PrintTo(const NameCase& row, std::ostream* os) { *os << row.label; }
class WithoutFormattingCodes : public testing::TestWithParam<NameCase> {};
TEST_P(WithoutFormattingCodes, Removes) {
  EXPECT_EQ(withoutFormattingCodes(GetParam().name), GetParam().expected);
  std::string inPlace = GetParam().name;
  removeFormattingCodes(inPlace);
  EXPECT_EQ(inPlace, GetParam().expected);
}
// Labels become test names, so each must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WithoutFormattingCodes, testing::ValuesIn(nameCases),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
