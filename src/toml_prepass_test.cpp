// toml_prepass_test.cpp - the "\e" pre-pass: where it rewrites, and how places map back.
#include "toml_prepass.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// toml++ skips a leading byte-order mark without counting it as a column; the expansions'
// places must not count it either, or errors near them would be placed one column off.
TEST(RewriteEscapeE, ByteOrderMarkNotCounted) {
  EXPECT_EQ(rewriteEscapeE("\xEF\xBB\xBF"
                           "a = \"\\e\"")
                .expansions,
            (std::vector<TomlPosition>{{1, 6}}));
}

struct PositionCase {
  const char* label;
  TomlPosition rewritten, original;
};
void PrintTo(const PositionCase& row, std::ostream* os) { *os << row.label; }
// "é\e\e" on line 2: the expansions' backslashes sit at columns 3 and 9 of the rewritten
// line, and the original's at 3 and 5.
const PositionCase positionCases[] = {
    {"OtherLine", {1, 9}, {1, 9}},      {"BeforeFirst", {2, 2}, {2, 2}},
    {"FirstBackslash", {2, 3}, {2, 3}}, {"InsideFirst", {2, 4}, {2, 4}},
    {"EndOfFirst", {2, 8}, {2, 4}},     {"SecondBackslash", {2, 9}, {2, 5}},
    {"EndOfSecond", {2, 14}, {2, 6}},   {"AfterBoth", {2, 15}, {2, 7}},
    {"NextLine", {3, 3}, {3, 3}},
};
class OriginalPosition : public testing::TestWithParam<PositionCase> {};
TEST_P(OriginalPosition, MapsBack) {
  EscapeRewrite rewrite = rewriteEscapeE("a = 1\n\"\xC3\xA9\\e\\e\"\n");
  ASSERT_EQ(rewrite.expansions, (std::vector<TomlPosition>{{2, 3}, {2, 9}}));
  EXPECT_EQ(originalPosition(rewrite, GetParam().rewritten), GetParam().original);
}
INSTANTIATE_TEST_SUITE_P(Cases, OriginalPosition, testing::ValuesIn(positionCases),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(RewriteEscapeE, LeavesTextWithoutBasicStringEscapesAlone) {
  const std::string text = "# \\e\na = '\\e'\nb = '''\\e\n'''\nc = \"\\\\e\"\n";
  EscapeRewrite rewrite = rewriteEscapeE(text);
  EXPECT_TRUE(rewrite.expansions.empty());
  EXPECT_EQ(rewrite.text, "");  // nothing rewritten, nothing copied
  EXPECT_FALSE(rewrite.tooManyKeyParts);
}

}  // namespace
