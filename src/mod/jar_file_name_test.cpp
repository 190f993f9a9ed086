// jar_file_name_test.cpp - cleanUnicode, cleanPattern and jarFileName, under the rule of Linux
// and of Windows.
#include "mod/jar_file_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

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
// The name, its length and the pieces that stand for a name too long to be made, under `rule`.
void expectJarFileName(const NameCase& row, NameRule rule) {
  EXPECT_EQ(jarFileName(row.name, row.version, rule), row.expected);
  EXPECT_TRUE(jarFileNameReaches(row.name, row.version, row.expected.size(), rule));
  EXPECT_FALSE(jarFileNameReaches(row.name, row.version, row.expected.size() + 1, rule));
  std::string pieces;
  writeJarFileName(
      row.name, row.version, [&](std::string_view piece) { pieces += piece; }, rule);
  EXPECT_EQ(pieces, row.expected);
}
TEST_P(JarFileName, Cleans) { expectJarFileName(GetParam(), NameRule::posix); }
INSTANTIATE_TEST_SUITE_P(Cases, JarFileName, testing::ValuesIn(nameCases),
                         [](const auto& row) { return std::string(row.param.label); });

// Windows refuses \ : * ? " < > | in a name, where Linux takes them, and names a device by CON,
// NUL, COM1, ... before any extension.
const NameCase windowsNameCases[] = {
    {"VersionLosesColonAndStar", "M", "1.0:beta*2", "M-1.0beta2.jar"},
    {"VersionLosesEveryRefused", "M", "a\\b:c*d?e\"f<g>h|i/j", "M-abcdefghij.jar"},
    {"VersionKeepsTheRest", "M", "1.0+mc1.20;x&y (z)", "M-1.0+mc1.20;x&y (z).jar"},
    {"NameLosesBackslash", "A\\B", "1", "AB-1.jar"},
    {"NameKeepsNonAsciiSpelledOut", "Caf\xC3\xA9", "1", "Caf&#233-1.jar"},
    {"DeviceBeforeDot", "CON.x", "1", "CON_.x-1.jar"},
    {"DeviceInAnyCase", "nUl.a.b", "2", "nUl_.a.b-2.jar"},
    {"DeviceSpacesBeforeDot", "aux  .x", "1", "aux_  .x-1.jar"},
    {"DeviceWithDigit", "COM1.x", "1", "COM1_.x-1.jar"},
    {"DeviceDigitZero", "lpt0.x", "1", "lpt0_.x-1.jar"},
    {"DeviceConsoleOut", "CONOUT$.x", "1", "CONOUT$_.x-1.jar"},
    {"DeviceBeforeDroppedColon", "PRN:.x", "1", "PRN_.x-1.jar"},  // ':' goes, then the '.' follows
    {"DeviceSpelledBySuperscript", "COM\xC2\xB9.x", "1", "COM&#185.x-1.jar"},  // U+00B9: no device
    {"DeviceAloneIsNoDevice", "CON", "1", "CON-1.jar"},        // the word is "CON-1"
    {"DeviceInVersionIsNoDevice", "", "NUL.1", "-NUL.1.jar"},  // the word is "-NUL"
    {"LongerWordIsNoDevice", "CONSOLE.x", "1", "CONSOLE.x-1.jar"},
    {"TwoDigitsIsNoDevice", "COM10.x", "1", "COM10.x-1.jar"},
    {"LeadingSpaceIsNoDevice", " NUL.x", "1", " NUL.x-1.jar"},
    {"SpaceInsideIsNoDevice", "NU L.x", "1", "NU L.x-1.jar"},
};
class WindowsJarFileName : public testing::TestWithParam<NameCase> {};
TEST_P(WindowsJarFileName, Cleans) { expectJarFileName(GetParam(), NameRule::windows); }
INSTANTIATE_TEST_SUITE_P(Cases, WindowsJarFileName, testing::ValuesIn(windowsNameCases),
                         [](const auto& row) { return std::string(row.param.label); });

// What Windows refuses of a name, written out again for the check below: a device name is the
// part before the first '.', spaces after it gone, in any letter case.
bool windowsRefusesName(const std::string& fileName) {
  if (fileName.find_first_of("\\/:*?\"<>|") != std::string::npos) return true;
  if (std::any_of(fileName.begin(), fileName.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return true;
  }
  if (fileName.back() == '.' || fileName.back() == ' ') return true;
  std::string word = fileName.substr(0, fileName.find('.'));
  while (!word.empty() && word.back() == ' ') word.pop_back();
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<std::string> devices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (char digit = '0'; digit <= '9'; ++digit) {
    devices.push_back(std::string("COM") + digit);
    devices.push_back(std::string("LPT") + digit);
  }
  return std::find(devices.begin(), devices.end(), word) != devices.end();
}

// Every device word in two letter cases, each with what may stand between it and the name's
// first '.', and versions that end in a dot or a space: no name made is one Windows refuses.
TEST(WindowsJarFileName, NoNameIsRefusedByWindows) {
  std::vector<std::string> words = {"con", "PRN", "Aux", "nul", "conin$", "CONOUT$", "CON", ""};
  for (char digit = '0'; digit <= '9'; ++digit) {
    words.push_back(std::string("com") + digit);
    words.push_back(std::string("LPT") + digit);
  }
  const std::string betweens[] = {"", " ", "   ", ":", "?", "\"", "*", "|", "\\", "<>", "\t"};
  const std::string tails[] = {"", ".", ". ", ".x", ".jar", "..", " .", "-1", "."};
  const std::string versions[] = {"", "1", "1.", "1. ", " ", ".", ":", "1.0*", "a|b\\"};
  size_t made = 0;
  for (const std::string& word : words) {
    for (const std::string& between : betweens) {
      for (const std::string& tail : tails) {
        for (const std::string& version : versions) {
          const std::string name = word + between + tail;
          const std::string fileName = jarFileName(name, version, NameRule::windows);
          ++made;
          EXPECT_FALSE(windowsRefusesName(fileName))
              << name << " / " << version << ": " << fileName;
          EXPECT_TRUE(fileName.ends_with(".jar")) << fileName;
        }
      }
    }
  }
  // The check itself catches what the rule guards against.
  EXPECT_TRUE(windowsRefusesName("CON .x-1.jar"));
  EXPECT_TRUE(windowsRefusesName("nul.jar"));
  EXPECT_TRUE(windowsRefusesName("M-1:0.jar"));
  EXPECT_GT(made, 10000u);
}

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

// On Windows "\\" goes from the name too, so a name of it alone is no name.
TEST(JarFileNameDropsName, BackslashesOnlyUnderWindows) {
  EXPECT_FALSE(jarFileNameDropsName("\\?\\", NameRule::posix));
  EXPECT_TRUE(jarFileNameDropsName("\\?\\", NameRule::windows));
  EXPECT_EQ(jarFileName("\\?\\", "1", NameRule::windows), "-1.jar");
}
void PrintTo(const DroppedNameCase& row, std::ostream* os) { *os << row.label; }
class JarFileNameDropsName : public testing::TestWithParam<DroppedNameCase> {};
TEST_P(JarFileNameDropsName, WhenNothingOfItIsLeft) {
  const DroppedNameCase& row = GetParam();
  for (NameRule rule : {NameRule::posix, NameRule::windows}) {
    EXPECT_EQ(jarFileNameDropsName(row.name, rule), row.dropped);
    // The name itself is the oracle: nothing of it is left before "-VERSION.jar".
    EXPECT_EQ(jarFileName(row.name, "1", rule) == "-1.jar", row.dropped);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, JarFileNameDropsName, testing::ValuesIn(droppedNameCases),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(CleanPattern, MatchesExactlyEightCharacters) {
  int matched = 0;
  for (int c = 0; c < 256; ++c) matched += cleanPattern(static_cast<unsigned char>(c)) ? 1 : 0;
  EXPECT_EQ(matched, 8);
}

}  // namespace
