// jar_manifest_test.cpp - the main section's attributes: lines, line ends, continuations, case.
#include "jar_manifest.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Each row is one run of the parameterized test below: text is handed to mainAttribute, the result
// is compared with expected, and label names the run in the test's output.
struct ManifestCase {
  // Becomes part of a gtest test name, so it must be unique among the rows and hold only ASCII
  // letters, digits or underscores; gtest rejects other names when it registers the tests.
  const char* label;
  std::string text;
  // An empty string is not nullopt: "Implementation-Version: \n" expects a present, empty value,
  // while a text without the attribute expects none.
  std::optional<std::string> expected;  // Implementation-Version; nullopt: none
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ManifestCase;
// without it a failure would print the row as raw bytes.
void PrintTo(const ManifestCase& row, std::ostream* os) { *os << row.label; }

const ManifestCase manifestCases[] = {
    {"LineFeeds", "Manifest-Version: 1.0\nImplementation-Version: 12.0.0.10\n", "12.0.0.10"},
    {"CarriageReturnLineFeeds", "Manifest-Version: 1.0\r\nImplementation-Version: 2.1\r\n\r\n",
     "2.1"},
    {"CarriageReturnsAlone", "Manifest-Version: 1.0\rImplementation-Version: 3\rX: y\r", "3"},
    {"LastLineWithoutLineEnd", "Manifest-Version: 1.0\nImplementation-Version: 4", "4"},
    {"Continuation", "Implementation-Version: 12.0.\n 0.10\n", "12.0.0.10"},
    {"ContinuationsWithCarriageReturns", "Implementation-Version: 1\r\n .2\r .3\r\nX: y\r\n",
     "1.2.3"},
    {"ContinuationDropsOneSpaceOnly", "Implementation-Version: a\n  b\n", "a b"},
    {"ContinuationOfAnotherHeaderIsNotAppended",
     "Implementation-Version: 1\nCreated-By: 17\n (Eclipse)\n", "1"},
    {"Missing", "Manifest-Version: 1.0\r\nCreated-By: Gradle\r\n\r\n", std::nullopt},
    {"Empty", "", std::nullopt},
    {"OnlyInANamedSection",  // a named section speaks of one entry, not of the jar
     "Manifest-Version: 1.0\r\n\r\nName: net/example/\r\nImplementation-Version: 9\r\n\r\n",
     std::nullopt},
    {"MainSectionBeforeANamedOne",
     "Implementation-Version: 1\n\nName: net/example/\nImplementation-Version: 9\n", "1"},
    {"EmptyLineOfCarriageReturns", "X: y\r\rImplementation-Version: 9\r", std::nullopt},
    {"LineFeedThenCarriageReturnIsAnEmptyLine",  // LF CR is two line ends, unlike CR LF
     "X: y\n\rImplementation-Version: 9\n", std::nullopt},
    {"LeadingEmptyLineLeavesNoMainAttributes", "\nImplementation-Version: 9\n", std::nullopt},
    {"NameInAnyCase", "implementation-VERSION: 5\n", "5"},
    {"LongerName", "Implementation-Version-Extra: 5\n", std::nullopt},
    {"ShorterName", "Implementation-Versio: 5\n", std::nullopt},
    {"NoSpaceAfterTheColon", "Implementation-Version:5\n", std::nullopt},
    {"SpaceBeforeTheColon", "Implementation-Version : 5\n", std::nullopt},
    {"EmptyValue", "Implementation-Version: \n", ""},
    {"ValueKeepsColonsAndSpaces", "Implementation-Version: a: b \n", "a: b "},
    {"LastOfRepeatedNamesCounts", "Implementation-Version: 1\nimplementation-version: 2\n", "2"},
    {"MalformedLinePassedOver", "not a header\nImplementation-Version: 6\n", "6"},
    {"ContinuationAfterMalformedLineGoesNowhere", "Implementation-Version: 6\nnot a header\n 7\n",
     "6"},
    {"ContinuationBeginningTheText", " 7\nImplementation-Version: 6\n", "6"},
};
class MainAttribute : public testing::TestWithParam<ManifestCase> {};
TEST_P(MainAttribute, ReadsImplementationVersion) {
  // Compares whole optionals, so a missing value and an empty one cannot pass for each other.
  EXPECT_EQ(mainAttribute(GetParam().text, "Implementation-Version"), GetParam().expected);
}
// The lambda turns a row's label into the test's suffix, as in
// Cases/MainAttribute.ReadsImplementationVersion/LineFeeds, so that a single row can be picked
// with a gtest filter.
INSTANTIATE_TEST_SUITE_P(Cases, MainAttribute, testing::ValuesIn(manifestCases),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
