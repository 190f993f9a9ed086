// jar_file_name_test.cpp - cleanUnicode, cleanPattern and jarFileName.
#include "jar_file_name.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(CleanUnicode, InvalidBytesAreEachOneCharacterKept) {
  // E2 82 41: the first two bytes are not a character; the "A" after them is.
  EXPECT_EQ(cleanUnicode("\xE2\x82"
                         "A\xC3\xA9"),
            "\xE2\x82"
            "A&#233;");
  EXPECT_EQ(cleanUnicode("\xF0\x9F\x98\x80"), "&#128512;");
  EXPECT_EQ(cleanUnicode("\xF4\x8F\xBF\xBF"), "&#1114111;");
  EXPECT_EQ(cleanUnicode(std::string("a\0b", 3)), std::string("a\0b", 3));
}

struct NameCase {
  const char* label;
  std::string name, version, expected;
};
const NameCase nameCases[] = {
    {"AsciiKept", "Example Mod 2.0-x", "1.0", "Example Mod 2.0-x-1.0.jar"},
    {"AcuteE", "Caf\xC3\xA9", "1", "Caf&#233-1.jar"},  // U+00E9; its ';' is filtered
    {"Emoji", "\xF0\x9F\x98\x80", "1", "&#128512-1.jar"},
    {"ColonDropped", "A: B", "2", "A B-2.jar"},
    {"EveryFilteredCharacter", "a<b>c;d:e\"f|g?h*i", "1", "abcdefghi-1.jar"},
    {"OthersKept", "a\\b&c#d$e{f}g(h)i", "1", "a\\b&c#d$e{f}g(h)i-1.jar"},
    {"SlashesDropped", "X/Y", "1/2", "XY-12.jar"},
    {"VersionNotEscaped", "M", "1.0\xC3\xA9:*", "M-1.0\xC3\xA9:*.jar"},  // only "/" leaves it
    {"InvalidByteKept", "A\xFF", "1", "A\xFF-1.jar"},                    // not UTF-8: left alone
    // A control character would put a line break, an escape sequence or a NUL in a file name.
    {"ControlCharactersDropped", std::string("A\0\x01\n\x1B[2K\x1F\x7F B", 12),
     std::string("1\0.\r\n0\x7F", 7), "A[2K B-1.0.jar"},
    {"NeighboursOfControlsKept", "\x20~\xC2\x80", " \x7E\xC2\x9F", " ~&#128- ~\xC2\x9F.jar"},
    {"Empty", "", "", "-.jar"},
    {"DotsCannotEscape", "..", "..", "..-...jar"},
};
void PrintTo(const NameCase& row, std::ostream* os) { *os << row.label; }
class JarFileName : public testing::TestWithParam<NameCase> {};
TEST_P(JarFileName, Cleans) {
  const NameCase& row = GetParam();
  EXPECT_EQ(jarFileName(row.name, row.version), row.expected);
  // The length and the pieces that stand for a name too long to be made.
  EXPECT_TRUE(jarFileNameReaches(row.name, row.version, row.expected.size()));
  EXPECT_FALSE(jarFileNameReaches(row.name, row.version, row.expected.size() + 1));
  std::string pieces;
  writeJarFileName(row.name, row.version, [&](std::string_view piece) { pieces += piece; });
  EXPECT_EQ(pieces, row.expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, JarFileName, testing::ValuesIn(nameCases),
                         [](const auto& row) { return std::string(row.param.label); });

// U+07FF grows most ("&#2047", three bytes a byte), U+00E9 2.5 and ASCII not at all: around
// 4096 bytes of new name, and around the pieces of writeJarFileName, for each.
TEST(JarFileName, LengthAndPiecesOfLongNames) {
  for (std::string_view character : {"\xDF\xBF", "\xC3\xA9", "a;", "\xE4\xB8\xAD"}) {
    for (size_t count : {600, 680, 681, 682, 1364, 1365, 1366, 4090, 4096, 9000}) {
      std::string name;
      for (size_t i = 0; i < count; ++i) name += character;
      const std::string expected = jarFileName(name, "1.0");
      SCOPED_TRACE(testing::Message() << count << " x " << character << ": " << expected.size());
      for (size_t length :
           {size_t{4095}, size_t{4096}, size_t{4097}, expected.size(), expected.size() + 1}) {
        EXPECT_EQ(jarFileNameReaches(name, "1.0", length), expected.size() >= length) << length;
      }
      std::string pieces;
      size_t largest = 0;
      writeJarFileName(name, "1.0", [&](std::string_view piece) {
        pieces += piece;
        largest = std::max(largest, piece.size());
      });
      EXPECT_EQ(pieces, expected);
      EXPECT_LE(largest, 4096u);
    }
  }
}

// A name that jarFileName removes whole stands for no name: the mod is named by its id instead.
struct DroppedNameCase {
  const char* label;
  std::string name;
  bool dropped;
};
const DroppedNameCase droppedNameCases[] = {
    {"Empty", "", true},
    {"QuestionMarks", "???", true},
    {"EveryRemovedAscii", std::string("<>;:\"|?*/\0\x01\n\x1F\x7F", 15), true},
    {"SpaceKept", " ", false},
    {"HyphenKept", "-", false},
    {"OneLetterAmongThem", "<a>", false},
    {"FirstNonAscii", "?\xC2\x80?", false},  // U+0080: "&#128", only its ';' goes
    {"InvalidByteKept", "?\xFF", false},
    {"TruncatedSequenceKept", "\xE2\x80", false},
};
void PrintTo(const DroppedNameCase& row, std::ostream* os) { *os << row.label; }
class JarFileNameDropsName : public testing::TestWithParam<DroppedNameCase> {};
TEST_P(JarFileNameDropsName, WhenNothingOfItIsLeft) {
  const DroppedNameCase& row = GetParam();
  EXPECT_EQ(jarFileNameDropsName(row.name), row.dropped);
  // The name itself is the oracle: nothing of it is left before "-VERSION.jar".
  EXPECT_EQ(jarFileName(row.name, "1") == "-1.jar", row.dropped);
}
INSTANTIATE_TEST_SUITE_P(Cases, JarFileNameDropsName, testing::ValuesIn(droppedNameCases),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(CleanPattern, MatchesExactlyEightCharacters) {
  int matched = 0;
  for (int c = 0; c < 256; ++c) matched += cleanPattern(static_cast<unsigned char>(c)) ? 1 : 0;
  EXPECT_EQ(matched, 8);
}

}  // namespace
