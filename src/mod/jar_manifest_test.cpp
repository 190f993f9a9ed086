// jar_manifest_test.cpp - the main section's attributes as JDK 17 reads them: lines, sections,
// names, refusals, the UTF-8 decode.
#include "mod/jar_manifest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "testing/test_util.h"

namespace {

// One row serves two readers: the gtest below compares `expected` with what mainAttribute returns,
// and writeForJava exports the row so that the JDK can be asked the same question. A new row
// therefore needs both verdicts to agree.
struct ManifestCase {
  // Becomes the test's name and the stem of the exported file names, so it must be unique and made
  // only of letters, digits and underscores; gtest rejects other parameter names.
  const char* label;
  // A std::string and not a C string, because some rows hold NUL bytes, which need a constructor
  // with an explicit length to survive.
  std::string text;
  // An empty string is not nullopt: a header with nothing after its colon and space expects "".
  // nullopt stands both for an absent attribute and for a refused manifest, which mainAttribute
  // does not tell apart.
  std::optional<std::string> expected;  // Implementation-Version; nullopt: none
  // The gtest never compares this column; it only reaches the exported verdict file, where it
  // separates "none" from a refusal.
  const char* java;  // JDK 17's verdict: "value" (the one expected), "none", or "refused: " and
                     // the start of its IOException's message
};
// gtest finds this overload through the type's namespace and uses it to print a parameter. The
// label alone keeps control bytes and texts of several thousand bytes out of the output.
void PrintTo(const ManifestCase& row, std::ostream* os) { *os << row.label; }

// Ends with the colon and the space, 24 bytes in all, so whatever a row appends is the value
// itself. It must stay above the table: objects in one source file are initialized in the order of
// their definitions, and the rows are built from it.
const std::string version = "Implementation-Version: ";
const std::string fffd = "\xEF\xBF\xBD";  // U+FFFD

// A line of the form "Implementation-Version: aaa…" with `size` bytes before its line end.
std::string lineOf(size_t size) { return version + std::string(size - version.size(), 'a'); }
// The value that lineOf(size) carries: 511 gives 487 letters. Below 24 the unsigned subtraction
// would wrap round to a huge count.
std::string valueOf(size_t size) { return std::string(size - version.size(), 'a'); }

// A manifest with the Implementation-Version "1", then a line of 511 bytes whose CR LF has its
// CR at offset `crAt`, then one more header.
std::string crLfOfALongLineAt(size_t crAt) {
  // These first 26 bytes hold the value that survives if the whole text is accepted.
  std::string text = version + "1\n";
  // The long line has 511 bytes before its CR, so it must begin 511 bytes ahead of it: 7679 for a
  // CR at 8190, 7680 for one at 8191. The start must be 26 or at least 30, since the filler cannot
  // cover a gap of one to three bytes.
  const size_t longLineStart = crAt - 511;
  // Pads with valid headers up to exactly longLineStart. For 7679 the gap is 7653 bytes: fifteen
  // lines of 500, then one of 153.
  while (text.size() < longLineStart) {
    const size_t room = longLineStart - text.size();
    // A full 500 is taken only when more than 10 bytes would remain, so the last line always has
    // room for its four fixed bytes. Otherwise the line takes the whole remainder, at most 510
    // bytes, which still fits the 512-byte line buffer.
    const size_t line = room > 500 + 10 ? 500 : room;  // "F: " + filler + "\n", at least 4 bytes
    // Three bytes of "F: " and one line feed make up the 4 subtracted, so the text grows by
    // exactly `line`.
    text += "F: " + std::string(line - 4, 'f') + "\n";
  }
  // The 511 bytes and the CR fill the line buffer, so the LF's fate depends on its offset. At 8191
  // it is left behind and reads as an empty line, which ends the main section and makes "X: y" a
  // bad section start. At 8192, a multiple of the fill size, it is taken with the CR, and "X: y"
  // is one more main header.
  return text + "X: " + std::string(508, 'x') + "\r\nX: y\r\n";
}

// A literal is split after a hex escape when the next character is itself a hex digit, as in
// "\x80" followed by "1": unsplit, the escape would swallow that digit.
const ManifestCase manifestCases[] = {
    // Line ends: CR LF, LF or a lone CR.
    {"LineFeeds", "Manifest-Version: 1.0\nImplementation-Version: 12.0.0.10\n", "12.0.0.10",
     "value"},
    {"CarriageReturnLineFeeds", "Manifest-Version: 1.0\r\nImplementation-Version: 2.1\r\n\r\n",
     "2.1", "value"},
    {"CarriageReturnsAlone", "Manifest-Version: 1.0\rImplementation-Version: 3\rX: y\r", "3",
     "value"},
    {"LastLineWithoutLineEnd", "Manifest-Version: 1.0\nImplementation-Version: 4", std::nullopt,
     "none"},
    {"OnlyLineWithoutLineEnd", version + "1.2", std::nullopt, "none"},
    {"EarlierValueStaysWhenTheRepeatIsUnterminated", version + "1\n" + version + "2", "1", "value"},

    // Continuation lines.
    {"Continuation", "Implementation-Version: 12.0.\n 0.10\n", "12.0.0.10", "value"},
    {"ContinuationsWithCarriageReturns", "Implementation-Version: 1\r\n .2\r .3\r\nX: y\r\n",
     "1.2.3", "value"},
    {"ContinuationDropsOneSpaceOnly", "Implementation-Version: a\n  b\n", "a b", "value"},
    {"ContinuationOfAnotherHeaderIsNotAppended",
     "Implementation-Version: 1\nCreated-By: 17\n (Eclipse)\n", "1", "value"},
    {"UnterminatedContinuationDropsTheHeader", version + "1\n 2", std::nullopt, "none"},
    {"ContinuationOfOneSpaceAtTheEnd", version + "1\n ", std::nullopt, "none"},
    {"ContinuationBeginningTheText", " 7\nImplementation-Version: 6\n", std::nullopt,
     "refused: misplaced continuation line"},
    {"TabIsNoContinuation", version + "1\n\t2\n", std::nullopt, "refused: invalid header field"},
    {"NameCheckedOnlyOnceItsValueEnds", version + "1\nBad.Name: x\n y", "1", "value"},

    // Sections.
    {"Missing", "Manifest-Version: 1.0\r\nCreated-By: Gradle\r\n\r\n", std::nullopt, "none"},
    {"Empty", "", std::nullopt, "none"},
    {"OnlyInANamedSection",  // a named section speaks of one entry, not of the jar
     "Manifest-Version: 1.0\r\n\r\nName: net/example/\r\nImplementation-Version: 9\r\n\r\n",
     std::nullopt, "none"},
    {"MainSectionBeforeANamedOne",
     "Implementation-Version: 1\n\nName: net/example/\nImplementation-Version: 9\n", "1", "value"},
    {"EmptyLinesBeforeANamedSection", version + "1\n\n\n\r\nName: a\n", "1", "value"},
    {"SectionNameInAnyCase", version + "1\n\nnAME: a\n", "1", "value"},
    {"SectionWithoutName", version + "1\n\nX: y\n", std::nullopt,
     "refused: invalid manifest format"},
    {"SectionNameWithoutSpace", version + "1\n\nName:a\n", std::nullopt,
     "refused: invalid manifest format"},
    {"MalformedLineInANamedSection", version + "1\n\nName: a\nbogus\n", std::nullopt,
     "refused: invalid header field"},
    {"EmptyLineOfCarriageReturns", "X: y\r\rImplementation-Version: 9\r", std::nullopt,
     "refused: invalid manifest format"},
    {"LineFeedThenCarriageReturnIsAnEmptyLine",  // LF CR is two line ends, unlike CR LF
     "X: y\n\rImplementation-Version: 9\n", std::nullopt, "refused: invalid manifest format"},
    {"LeadingEmptyLineLeavesNoMainAttributes", "\nImplementation-Version: 9\n", std::nullopt,
     "refused: invalid manifest format"},

    // Line length: 512 bytes of line buffer, line end included.
    {"LineOf511BytesAndLineFeed", lineOf(511) + "\n", valueOf(511), "value"},
    {"LineOf512BytesAndLineFeed", lineOf(512) + "\n", std::nullopt, "refused: line too long"},
    {"LineOf510BytesAndCrLf", lineOf(510) + "\r\n", valueOf(510), "value"},
    {"LineOf511BytesAndCrLfEndsTheSection", lineOf(511) + "\r\nX: y\r\n", std::nullopt,
     "refused: invalid manifest format"},
    {"LineOf511BytesAndCrLfBeforeANamedSection", lineOf(511) + "\r\nName: a\r\n", valueOf(511),
     "value"},
    {"CrLfOfALongLineWithinAFill", crLfOfALongLineAt(8190), std::nullopt,
     "refused: invalid manifest format"},
    {"CrLfOfALongLineAcrossFills", crLfOfALongLineAt(8191), "1", "value"},
    {"UnterminatedLineOf511Bytes", lineOf(511), std::nullopt, "none"},
    {"UnterminatedLineOf512Bytes", lineOf(512), std::nullopt, "refused: line too long"},
    {"LongLineInANamedSection", version + "1\n\nName: a\nX: " + std::string(600, 'x') + "\n",
     std::nullopt, "refused: line too long"},

    // Header shape: "name: value", one space after the colon.
    {"NameInAnyCase", "implementation-VERSION: 5\n", "5", "value"},
    {"LongerName", "Implementation-Version-Extra: 5\n", std::nullopt, "none"},
    {"ShorterName", "Implementation-Versio: 5\n", std::nullopt, "none"},
    {"NoSpaceAfterTheColon", "Implementation-Version:5\n", std::nullopt,
     "refused: invalid header field"},
    {"TabAfterTheColon", "Implementation-Version:\t5\n", std::nullopt,
     "refused: invalid header field"},
    {"ColonEndsTheLine", "X:\n" + version + "6\n", std::nullopt, "refused: invalid header field"},
    {"TwoSpacesAfterTheColon", version + " 5\n", " 5", "value"},
    {"SpaceBeforeTheColon", "Implementation-Version : 5\n", std::nullopt,
     "refused: invalid header field name"},
    {"EmptyValue", "Implementation-Version: \n", "", "value"},
    {"ValueKeepsColonsAndSpaces", "Implementation-Version: a: b \n", "a: b ", "value"},
    {"ValueKeepsNulAndControlBytes",
     version + std::string("1\0\x01\x7F"
                           "2\n",
                           6),
     std::string("1\0\x01\x7F"
                 "2",
                 5),
     "value"},
    {"LastOfRepeatedNamesCounts", "Implementation-Version: 1\nimplementation-version: 2\n", "2",
     "value"},
    {"MalformedLineRefusesTheManifest", "not a header\nImplementation-Version: 6\n", std::nullopt,
     "refused: invalid header field"},
    {"MalformedLineThenContinuation", "Implementation-Version: 6\nnot a header\n 7\n", std::nullopt,
     "refused: invalid header field"},

    // Attribute names: 1 to 70 of A-Z a-z 0-9 - _.
    {"NameOf70Characters", std::string(70, 'A') + ": x\n" + version + "6\n", "6", "value"},
    {"NameOf71Characters", std::string(71, 'A') + ": x\n" + version + "6\n", std::nullopt,
     "refused: invalid header field name"},
    {"NameWithUnderscore", "A_b-9: x\n" + version + "6\n", "6", "value"},
    {"NameWithDot", "A.b: x\n" + version + "6\n", std::nullopt,
     "refused: invalid header field name"},
    {"EmptyName", ": x\n" + version + "6\n", std::nullopt, "refused: invalid header field name"},
    {"NameOutsideAscii", "\xC3\x89: x\n" + version + "6\n", std::nullopt,
     "refused: invalid header field name"},
    {"ByteOrderMark", "\xEF\xBB\xBFManifest-Version: 1.0\n" + version + "6\n", std::nullopt,
     "refused: invalid header field name"},
    {"NulInName", std::string("A\0: x\n", 6) + version + "6\n", std::nullopt,
     "refused: invalid header field name"},

    // The value as java.lang.String decodes UTF-8, written back as UTF-8.
    {"ValidUtf8Kept", version + "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\n",
     "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "value"},
    {"Utf8SplitByAContinuation", version + "\xC3\n \xA9\n", "\xC3\xA9", "value"},
    {"SurrogateIsOneReplacement",
     version + "\xED\xA0\x80"
               "1\n",
     fffd + "1", "value"},
    {"OverlongTwoBytes", version + "\xC0\xAF\n", fffd + fffd, "value"},
    {"OverlongThreeBytes", version + "\xE0\x80\xAF\n", fffd + fffd + fffd, "value"},
    {"OverlongFourBytes", version + "\xF0\x8F\xBF\xBF\n", fffd + fffd + fffd + fffd, "value"},
    {"TruncatedAtTheEndIsOneReplacement", version + "\xE2\x82\n", fffd, "value"},
    {"TruncatedFourAtTheEndIsOneReplacement", version + "\xF0\x9F\x98\n", fffd, "value"},
    {"TruncatedBeforeAnAsciiByte", version + "\xE2\x82x\xF0\x9F\x98y\n", fffd + "x" + fffd + "y",
     "value"},
    {"AboveU10FFFF", version + "\xF4\x90\x80\x80|\xF5\x80\x80\x80\n",
     fffd + fffd + fffd + fffd + "|" + fffd + fffd + fffd + fffd, "value"},
    {"StrayBytes", version + "\x80\xC1\xFF\n", fffd + fffd + fffd, "value"},
};
// Writes `row` to the folder `dir` for scripts/check-manifests-with-java, which reads each
// text with JDK 17: LABEL.mf holds the text, LABEL.verdict the Java column and the expected
// value in hex ("none" for nullopt), one a line.
void writeForJava(const std::string& dir, const ManifestCase& row) {
  // The first line of the verdict file is the Java column as it stands; the second is built below.
  std::string verdict = std::string(row.java) + "\n";
  // "none" cannot be mistaken for a value, as its first letter is no hex digit. An expected empty
  // string leaves the second line empty instead.
  if (!row.expected) verdict += "none";
  // For nullopt the loop runs over an empty string and adds nothing. The unsigned type matters:
  // with a signed char, a byte such as C3 would shift to a negative index.
  for (unsigned char c : row.expected.value_or("")) {
    // High half first, so C3 becomes "C3". Hex keeps the verdict at one line even when the value
    // holds NUL or control bytes.
    verdict += "0123456789ABCDEF"[c >> 4];
    verdict += "0123456789ABCDEF"[c & 15];
  }
  // The text goes out with nothing added, because a line end after the last line would change the
  // result of the rows that lack one.
  writeFile(dir + "/" + row.label + ".mf", row.text);
  writeFile(dir + "/" + row.label + ".verdict", verdict + "\n");
}

// Holds no state; it only ties the row type to the parameterized test.
class MainAttribute : public testing::TestWithParam<ManifestCase> {};
TEST_P(MainAttribute, ReadsImplementationVersion) {
  // Without the environment variable nothing is written. The export comes before the comparison,
  // so a failing row is exported too.
  if (const char* dir = std::getenv("MODTIDY_MANIFEST_CASES")) writeForJava(dir, GetParam());
  // Compares optionals, so an empty value returned where none is expected fails, and the reverse
  // as well.
  EXPECT_EQ(mainAttribute(GetParam().text, "Implementation-Version"), GetParam().expected);
}
// Names each test after its row, for example
// Cases/MainAttribute.ReadsImplementationVersion/LineFeeds, so that a single row can be picked
// with a gtest filter.
INSTANTIATE_TEST_SUITE_P(Cases, MainAttribute, testing::ValuesIn(manifestCases),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
