// unicode_test.cpp - UTF-8 boundaries, cleanUnicode and jarFileName.
#include "unicode.h"

#include <gtest/gtest.h>

namespace {

// Checks the UTF-8 codec, cleanUnicode, jarFileName and cleanPattern, mostly from tables of
// labelled rows that feed parameterized tests. Valid codec rows go through decodeUtf8 and back
// through appendUtf8; invalid ones need only a returned length of 0. The file name rows compare
// whole results, so they also fix which filters apply to the name and which to the version.
struct Utf8Case {
  const char* label;
  std::string bytes;
  size_t length;  // 0: invalid
  char32_t codePoint;
};
const Utf8Case utf8Cases[] = {
    {"Nul", std::string("\0", 1), 1, 0},
    {"LastAscii", "\x7F", 1, 0x7F},
    {"FirstTwoByte", "\xC2\x80", 2, 0x80},
    {"LastTwoByte", "\xDF\xBF", 2, 0x7FF},
    {"FirstThreeByte", "\xE0\xA0\x80", 3, 0x800},
    {"LastBeforeSurrogates", "\xED\x9F\xBF", 3, 0xD7FF},
    {"FirstAfterSurrogates", "\xEE\x80\x80", 3, 0xE000},
    {"LastThreeByte", "\xEF\xBF\xBF", 3, 0xFFFF},
    {"FirstFourByte", "\xF0\x90\x80\x80", 4, 0x10000},
    {"LastCodePoint", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    {"AboveLastCodePoint", "\xF4\x90\x80\x80", 0, 0},  // U+110000
    {"LeadF5", "\xF5\x80\x80\x80", 0, 0},
    {"OverlongTwoByte", "\xC1\xBF", 0, 0},
    {"OverlongNul", "\xC0\x80", 0, 0},
    {"OverlongThreeByte", "\xE0\x9F\xBF", 0, 0},
    {"OverlongFourByte", "\xF0\x8F\xBF\xBF", 0, 0},
    {"FirstSurrogate", "\xED\xA0\x80", 0, 0},  // U+D800
    {"LastSurrogate", "\xED\xBF\xBF", 0, 0},   // U+DFFF
    {"LoneContinuation", "\x80", 0, 0},
    {"TruncatedTwoByte", "\xC3", 0, 0},
    {"TruncatedFourByte", "\xF0\x9F\x98", 0, 0},
    {"BadThirdByte", "\xE2\x82\x41", 0, 0},
    {"LeadFF", "\xFF", 0, 0},
};
void PrintTo(const Utf8Case& row, std::ostream* os) { *os << row.label; }
class DecodeUtf8 : public testing::TestWithParam<Utf8Case> {};
TEST_P(DecodeUtf8, Boundaries) {
  // This start value lies above U+10FFFF, so a decoder that returned the right length without
  // storing a code point would fail the comparison below.
  char32_t cp = 0xFFFFFFFF;
  EXPECT_EQ(decodeUtf8(GetParam().bytes, cp), GetParam().length);
  // decodeUtf8 stores nothing when it returns 0, so the code point in an invalid row is a filler
  // and is not compared.
  if (GetParam().length != 0) {
    EXPECT_EQ(cp, GetParam().codePoint);
    // The round trip must give the same bytes, because the decoder accepts no overlong form: each
    // code point has one valid encoding.
    std::string encoded;
    appendUtf8(encoded, cp);
    EXPECT_EQ(encoded, GetParam().bytes);
  }
}
// The labels become test names, so they must be unique in the table and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeUtf8, testing::ValuesIn(utf8Cases),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(CleanUnicode, InvalidBytesAreEachOneCharacterKept) {
  // E2 82 41: the first two bytes are not a character; the "A" after them is.
  EXPECT_EQ(cleanUnicode("\xE2\x82"
                         "A\xC3\xA9"),
            "\xE2\x82"
            "A&#233;");
  EXPECT_EQ(cleanUnicode("\xF0\x9F\x98\x80"), "&#128512;");
  // The largest code point gives the longest number, seven digits, which must fit the eight-byte
  // digit buffer in appendCleanUnicode.
  EXPECT_EQ(cleanUnicode("\xF4\x8F\xBF\xBF"), "&#1114111;");
  // The explicit length keeps the NUL and the "b"; built from the bare literal, the string would
  // end after "a".
  EXPECT_EQ(cleanUnicode(std::string("a\0b", 3)), std::string("a\0b", 3));
}

struct NameCase {
  const char* label;
  std::string name, version, expected;
};
// The name is filtered after its characters are expanded: U+00E9 becomes "&#233;" and then loses
// its ";". Rows holding a NUL pass their byte count, which must change with the literal.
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
  EXPECT_EQ(jarFileName(GetParam().name, GetParam().version), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, JarFileName, testing::ValuesIn(nameCases),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(CleanPattern, MatchesExactlyEightCharacters) {
  int matched = 0;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int c = 0; c < 256; ++c) matched += cleanPattern(static_cast<unsigned char>(c)) ? 1 : 0;
  // The EveryFilteredCharacter row shows that the eight expected characters match; this count
  // shows that no other byte does.
  EXPECT_EQ(matched, 8);
}

}  // namespace
