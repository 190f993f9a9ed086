// toml_decoder_test.cpp - the TOML descriptor's binding, its errors and their places.
#include "mod/toml_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>

#include "text/toml_prepass.h"

namespace {

using Mod = ForgeModToml::ModToml;

// The fields of each mod, so that gtest can compare and print them.
std::vector<std::array<std::string, 3>> fieldsOf(const std::vector<Mod>& mods) {
  std::vector<std::array<std::string, 3>> fields;
  for (const Mod& mod : mods) fields.push_back({mod.ModID, mod.Version, mod.DisplayName});
  return fields;
}

struct DecodeCase {
  const char* label;
  std::string text;
  std::vector<Mod> mods;  // what a successful decode gives
};
void PrintTo(const DecodeCase& row, std::ostream* os) { *os << row.label; }

const DecodeCase decodeCases[] = {
    {"Empty", "", {}},
    {"NoModTable", "modLoader = \"javafml\"\nloaderVersion = \"[47,)\"\n", {}},
    {"ArrayOfTables",
     "[[mods]]\nmodId = \"a\"\nversion = \"1\"\ndisplayName = \"A\"\n"
     "[[mods]]\nmodId = \"b\"\n",
     {{"a", "1", "A"}, {"b", "", ""}}},
    {"InlineArrayOfInlineTables",
     "mods = [{modId = \"a\", version = \"1\"}, {displayName = \"B\"}]",
     {{"a", "1", ""}, {"", "", "B"}}},
    {"EmptyArray", "mods = []", {}},  // decided: an empty list, not a failure
    {"PlaceholderVersionUnchanged",
     "[[mods]]\nversion = \"${file.jarVersion}\"\n",
     {{"", "${file.jarVersion}", ""}}},
    {"DisplayNameCapitalised", "[[mods]]\nDisplayName = \"X\"\n", {{"", "", "X"}}},
    {"KeysInAnyCase", "[[MODS]]\nMODID = \"a\"\nVersion = \"1\"\n", {{"a", "1", ""}}},
    {"NonAsciiAfterLineEndingBackslash",  // toml++ 3.3 asks if U+00E9 is whitespace: it is not
     "[[mods]]\nmodId = \"\"\"x\\\n\xC3\xA9\"\"\"\n",
     {{"x\xC3\xA9", "", ""}}},
    {"QuotedKeyWithEscapes", "[[\"\\u006Dods\"]]\n\"mod\\u0049d\" = \"a\"\n", {{"a", "", ""}}},
    {"DottedIWithDotSelectsI", "[[mods]]\n\"mod\\u0130d\" = \"a\"\n", {{"a", "", ""}}},  // U+0130
    // Lower-casing, not case folding: U+017F (long s) folds to "s" but lowers to itself.
    {"LongSIsNotS", "[[\"mod\\u017F\"]]\nmodId = 1\n", {}},
    {"DotlessIIsNotI", "[[mods]]\n\"mod\\u0131d\" = 1\n", {{}}},  // U+0131 lowers to itself
    {"LastKeyInDocumentOrderWins",  // toml++ sorts "modId" before "modid"; order is rebuilt
     "[[mods]]\nmodid = \"first\"\nMODID = \"second\"\nmodId = \"third\"\n",
     {{"third", "", ""}}},
    {"LastKeyOnOneLineWins", "mods = [{modId = \"b\", MODID = \"a\"}]", {{"a", "", ""}}},
    {"LastModsSpellingReplacesTheList",
     "[[mods]]\nmodId = \"a\"\n[[MODS]]\nmodId = \"b\"\n[[mods]]\nmodId = \"c\"\n",
     {{"b", "", ""}}},  // "MODS" is first written after "mods"
    {"UnselectedKeysSkipped",
     "x = 2020-01-01\n[[mods]]\nmodId = \"a\"\nlogoFile = 3\n[mods.dependencies]\nx = 1\n",
     {{"a", "", ""}}},
    {"UnselectedNestedArraysOfTables",
     "[[mods]]\nmodId = \"a\"\n[[dependencies.a]]\nmandatory = true\n",
     {{"a", "", ""}}},
    {"LineFeedsKept", "[[mods]]\ndisplayName = \"\"\"\nA\nB\"\"\"\n", {{"", "", "A\nB"}}},
    // TOML 1.0 "String" lets a parser normalise a multi-line string's line ends; toml++ does.
    {"CrlfLineEnds", "[[mods]]\r\ndisplayName = \"\"\"\r\nA\r\nB\"\"\"\r\n", {{"", "", "A\nB"}}},
    {"LiteralStringsTaken",
     "[[mods]]\nmodId = 'a\\b'\nversion = '''1\\e'''\n",
     {{"a\\b", "1\\e", ""}}},
    // The "\e" escape, TOML 1.1's U+001B, in every basic string and nowhere else.
    {"EscapeEInBasic",
     "[[mods]]\nmodId = \"a\\eb\"\n",
     {{"a\x1B"
       "b",
       "", ""}}},
    {"EscapeEInMultiLineBasic",
     "[[mods]]\nmodId = \"\"\"\\e\n\\e\"\"\"\n",
     {{"\x1B\n\x1B", "", ""}}},
    {"EscapeEInQuotedKey", "[[mods]]\n\"\\e\" = 1\nmodId = \"\\e\\e\"\n", {{"\x1B\x1B", "", ""}}},
    {"EscapedBackslashThenE",
     "[[mods]]\nmodId = \"\\\\e\"\nversion = \"\\\\\\e\"\n",
     {{"\\e", "\\\x1B", ""}}},
    {"EscapeEAfterEscapedQuote", "[[mods]]\nmodId = \"\\\"\\e\"\n", {{"\"\x1B", "", ""}}},
    // A quote in a comment or a literal string opens nothing: were it taken for one, the
    // "\e" after it would be left alone and toml++ would reject it.
    {"EscapeEInCommentLeft", "# ''' \\e\n[[mods]]\nmodId = \"\\e\" # \"\\e\n", {{"\x1B", "", ""}}},
    {"EscapeEInLiteralLeft",
     "mods = [{modId = '\\e\"', version = \"\\e\"}]",
     {{"\\e\"", "\x1B", ""}}},
    {"EscapeEInMultiLineLiteralLeft",
     "mods = [{modId = '''\\e\"''', version = \"\\e\"}]",
     {{"\\e\"", "\x1B", ""}}},
    // TOML 1.0 "String": up to two quotes may precede the closing three; a scan that closed
    // at the first three would open a string at the fourth and leave the "\e" after it alone.
    {"QuotesBeforeClosingDelimiter",
     "mods = [{modId = \"\"\"a\"\"\"\", version = \"\\e\"}, {modId = '''b''''', version = "
     "\"\\e\"}]",
     {{"a\"", "\x1B", ""}, {"b''", "\x1B", ""}}},
    {"LineEndingBackslash", "[[mods]]\nmodId = \"\"\"a\\\n  \\e\"\"\"\n", {{"a\x1B", "", ""}}},
};
class DecodeForgeModToml : public testing::TestWithParam<DecodeCase> {};
TEST_P(DecodeForgeModToml, Decodes) {
  auto [record, err] = decodeForgeModToml(GetParam().text);
  ASSERT_FALSE(err) << err.text;
  EXPECT_EQ(fieldsOf(record.Mods), fieldsOf(GetParam().mods));
}
INSTANTIATE_TEST_SUITE_P(Cases, DecodeForgeModToml, testing::ValuesIn(decodeCases),
                         [](const auto& row) { return std::string(row.param.label); });

struct FailureCase {
  const char* label;
  std::string text;
  std::string error;  // the whole error text
};
void PrintTo(const FailureCase& row, std::ostream* os) { *os << row.label; }

const FailureCase failureCases[] = {
    {"VersionDate", "[[mods]]\nversion = 2024-01-01\n",
     "key 'version' of mods table 1 must hold a string, found date at line 2, column 11"},
    {"VersionNumber", "[[mods]]\nversion = 1.5\n",
     "key 'version' of mods table 1 must hold a string, found float at line 2, column 11"},
    {"ModIdTable", "[[mods]]\n[mods.modId]\n",
     "key 'modId' of mods table 1 must hold a string, found table at line 2, column 1"},
    {"OverriddenValueStillChecked", "[[mods]]\nMODID = 1\nmodId = \"a\"\n",
     "key 'MODID' of mods table 1 must hold a string, found integer at line 2, column 9"},
    {"LaterTableChecked", "mods = [{}, {version = true}]",
     "key 'version' of mods table 2 must hold a string, found boolean at line 1, column 24"},
    {"ModsTable", "[mods]\nmodId = \"a\"\n",
     "key 'mods' must hold an array of tables, found table at line 1, column 1"},
    {"DottedModsKey", "mods.modId = \"a\"\n",
     "key 'mods' must hold an array of tables, found table at line 1, column 1"},
    {"DottedModsHeader", "[[mods.x]]\n",
     "key 'mods' must hold an array of tables, found table at line 1, column 1"},
    {"ModsString", "MODS = \"a\"\n",
     "key 'MODS' must hold an array of tables, found string at line 1, column 8"},
    {"ModsInlineTable", "mods = {modId = \"a\"}",
     "key 'mods' must hold an array of tables, found table at line 1, column 8"},
    {"ModsArrayOfStrings", "mods = [\"a\"]",
     "element 1 of key 'mods' must be a table, found string at line 1, column 9"},
    {"ModsMixedArray", "mods = [{}, 1]",
     "element 2 of key 'mods' must be a table, found integer at line 1, column 13"},
    {"EarlierModsSpellingChecked", "MODS = 1\n[[mods]]\n",
     "key 'MODS' must hold an array of tables, found integer at line 1, column 8"},
    {"DuplicateKey", "[[mods]]\nmodId = \"a\"\nmodId = \"b\"\n",
     "Error while parsing key-value pair: cannot redefine existing string 'modId' at line 3, "
     "column 9"},
    {"DuplicateTable", "[a]\n[a]\n",
     "Error while parsing table header: cannot redefine existing table 'a' at line 2, column 1"},
    {"DuplicateKeyUnderUnselectedTable", "[x]\ny = 1\ny = 2\n",
     "Error while parsing key-value pair: cannot redefine existing integer 'y' at line 3, column "
     "5"},
    {"FloatOutOfRangeUnderUnselectedKey", "x = 1e400\n",
     "Error while parsing floating-point: '1e400' could not be interpreted as a value at line 1, "
     "column 10"},
    {"ImpossibleDateUnderUnselectedKey", "x = 2023-02-30\n",
     "Error while parsing date: expected day between 1 and 28 (inclusive), saw 30 at line 1, "
     "column 15"},
    {"RawLineFeedInString", "[[mods]]\nmodId = \"a\nb\"\n",
     "Error while parsing string: unescaped control characters other than TAB (U+0009) are "
     "explicitly prohibited at line 2, column 11"},
    // Of TOML 1.1's escapes the pre-pass admits "\e" alone; "\x1B" stays an error.
    {"EscapeXOfTomlOnePointOneStaysRefused", "a = \"\\x1B\"\n",
     "Error while parsing string: escape sequence '\\x' is not supported in TOML 1.0.0 and earlier "
     "at line 1, column 7"},
    {"EscapeEOutsideStrings", "a = \\e\n",
     "Error while parsing value: could not determine value type at line 1, column 5"},
    {"NotUtf8", "a = \"\xFF\"\n", "Encountered invalid utf-8 sequence at line 1, column 5"},
    {"ControlCharacterInComment", "# \x01\n",
     "Error while parsing comment: control characters other than TAB (U+0009) are explicitly "
     "prohibited in comments at line 1, column 3"},
    // toml++ quotes the document's bytes as they are; control bytes come back as "\xNN".
    {"LineFeedQuotedEscaped", "a = fals\n",
     "Error while parsing boolean: expected 'false', saw 'fals\\x0A' at line 1, column 9"},
    {"CarriageReturnQuotedEscaped", "a = fals\r\n",
     "Error while parsing boolean: expected 'false', saw 'fals\\x0D' at line 1, column 9"},
    {"EscapeByteQuotedEscaped", "a = tru\x1B\n",
     "Error while parsing boolean: expected 'true', saw 'tru\\x1B' at line 1, column 8"},
    {"SyntaxError", "[[mods]]\nmodId = \n",
     "Error while parsing key-value pair: expected value, saw '\\n' at line 2, column 9"},
    // toml++ 3.3 asserts that a table header starts with a key character; the library reports it.
    {"TableHeaderWithoutKeyCharacter", "[=]\n",
     "Error while parsing key: expected bare key starting character or string delimiter, saw '=' "
     "at line 1, column 2"},
    {"ArrayHeaderWithControlCharacter", "[[\x01]]\n",
     "Error while parsing key: expected bare key starting character or string delimiter, saw "
     "'\\u0001' at line 1, column 3"},
    // U+00A1..U+0499 (and two more ranges) where whitespace may stand reach toml++ 3.3's
    // TOML_UNREACHABLE in is_non_ascii_horizontal_whitespace; the library must still answer
    // "not whitespace".
    {"NonAsciiWhereWhitespaceMayStand", "a = 1 \xC3\xA9\n",
     "Error while parsing key-value pair: expected a comment or whitespace, saw '\xC3\xA9' at line "
     "1, column 7"},
    {"NonAsciiAfterBackslashAndBlanks", "a = \"\"\"x\\   \xD1\x84\"\"\"\n",
     "Error while parsing string: line-ending backslashes must be the last non-whitespace "
     "character on the line at line 1, column 13"},
};
class DecodeForgeModTomlFails : public testing::TestWithParam<FailureCase> {};
TEST_P(DecodeForgeModTomlFails, WithItsPlace) {
  auto [record, err] = decodeForgeModToml(GetParam().text);
  EXPECT_EQ(err.text, GetParam().error);
  EXPECT_TRUE(record.Mods.empty());  // no half-bound record
}
INSTANTIATE_TEST_SUITE_P(Cases, DecodeForgeModTomlFails, testing::ValuesIn(failureCases),
                         [](const auto& row) { return std::string(row.param.label); });

// toml++ reports its places in the rewritten text; each "\e" before the error on its line
// grew by four columns, which must not show in the error we hand back.
TEST(DecodeForgeModToml, ErrorPlaceMapsBackOverEscapes) {
  Error plainErr = decodeForgeModToml("[[mods]]\nx = [\"\\t\", \"\\t\", 'b\\e', ?]\n").err;
  Error escapedErr = decodeForgeModToml("[[mods]]\nx = [\"\\e\", \"\\e\", 'b\\e', ?]\n").err;
  ASSERT_TRUE(plainErr);
  EXPECT_NE(plainErr.text.find("at line 2, column 25"), std::string::npos) << plainErr.text;
  EXPECT_EQ(escapedErr.text, plainErr.text);
}

TEST(DecodeForgeModToml, BindingErrorPlaceMapsBackOverEscapes) {
  Error err = decodeForgeModToml("mods = [{displayName = \"\\e\\e\", version = 1}]").err;
  EXPECT_EQ(err.text,
            "key 'version' of mods table 1 must hold a string, found integer at line 1,"
            " column 42");
}

std::string dottedKey(size_t parts) {
  std::string key = "k";
  for (size_t i = 1; i < parts; ++i) key += i % 2 == 0 ? ".k" : " . 'k'";
  return key;
}

// toml++ recurses once per table level, and only its inline nesting is capped (at 256); a
// key of 100,000 parts overflowed the stack before keys were limited.
TEST(DecodeForgeModToml, KeyOfTooManyPartsFailsBeforeParsing) {
  Error err = decodeForgeModToml("a = [1.5, 2.5]\n" + dottedKey(100000) + " = 1\n").err;
  EXPECT_EQ(err.text, "key of more than 32 dotted parts at line 2, column 128");
  err = decodeForgeModToml("[" + dottedKey(maxTomlKeyParts + 1) + "]\n").err;
  EXPECT_NE(err.text.find("key of more than 32 dotted parts at line 1"), std::string::npos);
}

// toml++ spends up to about 230 bytes on each table, array and value: a text of millions of
// short keys would take twenty times its size. Each "=", ",", "[" and "." may begin one, and a
// text of 409,600 bytes may hold 100,100; the count is made before the parse, so a comment
// counts too.
TEST(DecodeForgeModToml, TextOfTooManyValuesForItsSizeFailsBeforeParsing) {
  std::string keys;
  for (int i = 0; i < 400000; ++i) keys += "k" + std::to_string(i) + " = 1\n";
  EXPECT_EQ(decodeForgeModToml(keys).err.text,
            "too many values for its size: up to 400001 in 4688890 bytes, limit 101144");
  auto comment = [](char c, size_t count) {
    return "#" + std::string(count, c) + std::string(409600 - 1 - count, ' ');
  };
  for (char c : {'=', ',', '[', '.'}) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(decodeForgeModToml(comment(c, 100099)).err);
    EXPECT_EQ(decodeForgeModToml(comment(c, 100100)).err.text,
              "too many values for its size: up to 100101 in 409600 bytes, limit 100100");
  }
  EXPECT_FALSE(decodeForgeModToml(comment('{', 400000)).err);
}

// The deepest document the limits allow: headers through arrays of tables, then the 255
// inline tables toml++ allows, each under a key of the most parts.
TEST(DecodeForgeModToml, DeepestAllowedNestingDecodes) {
  std::string text, header = "a";
  for (size_t i = 1; i <= maxTomlKeyParts; ++i, header += ".a") text += "[[" + header + "]]\n";
  std::string key = dottedKey(maxTomlKeyParts);
  text += key + " = ";
  for (int i = 0; i < 255; ++i) text += "{" + key + " = ";
  text += "1" + std::string(255, '}') + "\n[[mods]]\nmodId = \"a\"\n";
  auto [record, err] = decodeForgeModToml(text);
  ASSERT_FALSE(err) << err.text;
  EXPECT_EQ(record.Mods.size(), 1u);
}

// toml++ skips one byte-order mark; the pre-pass once dropped it from a rewritten text, so
// that a second mark (invalid) became the first and was skipped too.
TEST(DecodeForgeModToml, PrePassKeepsByteOrderMark) {
  EXPECT_TRUE(decodeForgeModToml("\xEF\xBB\xBF\xEF\xBB\xBF"
                                 "a = \"\\e\"\n")
                  .err);
}

}  // namespace
