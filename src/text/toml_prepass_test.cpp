// toml_prepass_test.cpp - the "\e" pre-pass: where it rewrites, how places map back, and the
// stream toml++ reads the rewritten text from.
#include "text/toml_prepass.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <iterator>
#include <ostream>
#include <string>

namespace {

std::string rewritten(std::string_view text) {
  EscapeRewriteStream stream(text);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Every "\e" in `text` spelt "\u001B": the rewrite of a text whose escapes all stand in basic
// strings.
std::string everyEscapeRewritten(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at, 2) == "\\e") {
      out += "\\u001B";
      ++at;
    } else {
      out += text[at];
    }
  }
  return out;
}

// toml++ skips a leading byte-order mark without counting it as a column; the expansions'
// places must not count it either, or errors near them would be placed one column off.
TEST(RewriteEscapeE, ByteOrderMarkNotCounted) {
  const std::string text =
      "\xEF\xBB\xBF"
      "a = \"\\e\"";
  EXPECT_EQ(rewritten(text),
            "\xEF\xBB\xBF"
            "a = \"\\u001B\"");
  // The "B" of the "\u001B" at columns 6 to 11, and the quote after it.
  EXPECT_EQ(originalPosition(text, {1, 11}), (TomlPosition{1, 7}));
  EXPECT_EQ(originalPosition(text, {1, 12}), (TomlPosition{1, 8}));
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
  const std::string text = "a = 1\n\"\xC3\xA9\\e\\e\"\n";
  ASSERT_EQ(prepassToml(text).escapes, 2u);
  ASSERT_EQ(rewritten(text), "a = 1\n\"\xC3\xA9\\u001B\\u001B\"\n");
  EXPECT_EQ(originalPosition(text, GetParam().rewritten), GetParam().original);
}
INSTANTIATE_TEST_SUITE_P(Cases, OriginalPosition, testing::ValuesIn(positionCases),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(RewriteEscapeE, LeavesTextWithoutBasicStringEscapesAlone) {
  const std::string text = "# \\e\na = '\\e'\nb = '''\\e\n'''\nc = \"\\\\e\"\n";
  TomlPrepass prepass = prepassToml(text);
  EXPECT_EQ(prepass.escapes, 0u);
  EXPECT_FALSE(prepass.tooManyKeyParts);
  EXPECT_EQ(rewritten(text), text);
}

// The stream gives the text out in pieces of a few KiB: escapes and plain runs cut by a
// piece's end, and a text of nothing but escapes, come out whole.
TEST(EscapeRewriteStream, GivesTheWholeRewriteAcrossPieces) {
  for (size_t run : {0, 1, 4093, 4094, 4095, 4096, 5000}) {
    SCOPED_TRACE(run);
    std::string text = "a = \"";
    for (int i = 0; i < 5; ++i) text += std::string(run, 'x') + "\\e";
    text += "\"\n";
    EXPECT_EQ(prepassToml(text).escapes, 5u);
    EXPECT_EQ(rewritten(text), everyEscapeRewritten(text));
  }
  std::string escapes = "a = \"";
  for (int i = 0; i < 10000; ++i) escapes += "\\e";
  escapes += "\"";
  EXPECT_EQ(rewritten(escapes), everyEscapeRewritten(escapes));
}

// toml++ sees the end of a string_view with the read that takes its last bytes. A stream that
// showed it only on the read after would place the error of a UTF-8 sequence cut off by the
// end elsewhere when the text ends at a read's end; the other rows are the ordinary ends.
TEST(EscapeRewriteStream, TomlPlusPlusReadsItAsTheWholeRewrite) {
  std::string cutAtRead = "a = \"\\e";  // 11 bytes rewritten
  cutAtRead += std::string(64 - 11 - 1, 'x') + "\xC3";
  const std::string texts[] = {
      cutAtRead,
      "a = \"\\e" + std::string(40, 'x') + "\xC3",
      "\xEF\xBB\xBF"
      "a = \"\\e\"\nb = [\n",
      "a = \"\\e\"\nb = \"\\e\" = 1\n",
      "a = \"\\e\"\n[[mods]]\nmodId = \"\\e\"\n",
  };
  for (size_t row = 0; row < std::size(texts); ++row) {
    SCOPED_TRACE(row);
    const std::string& text = texts[row];
    const std::string whole = everyEscapeRewritten(text);
    std::string expected, got;
    try {
      (void)toml::parse(whole);
      expected = "parsed";
    } catch (const toml::parse_error& e) {
      expected = std::string(e.description()) + " " + std::to_string(e.source().begin.line) + ":" +
                 std::to_string(e.source().begin.column);
    }
    try {
      EscapeRewriteStream stream(text);
      (void)toml::parse(stream);
      got = "parsed";
    } catch (const toml::parse_error& e) {
      got = std::string(e.description()) + " " + std::to_string(e.source().begin.line) + ":" +
            std::to_string(e.source().begin.column);
    }
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
