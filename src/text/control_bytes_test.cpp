// control_bytes_test.cpp - which bytes are escaped, and how.
#include "text/control_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct EscapeCase {
  const char* label;
  std::string text, escaped;
};
const EscapeCase escapeCases[] = {
    {"Empty", "", ""},
    {"PlainKept", "a.jar >> M-1.jar", "a.jar >> M-1.jar"},
    {"Nul", std::string("a\0b", 3), "a\\x00b"},
    {"LineFeedAndCarriageReturn", "x\r\ny", "x\\x0D\\x0Ay"},
    {"LastBelowSpace", "\x1F", "\\x1F"},
    {"SpaceKept", " ", " "},
    {"TildeKept", "~", "~"},
    {"Delete", "\x7F", "\\x7F"},
    {"EscapeByteAtTheEnds", "\x1B[31mred\x1B", "\\x1B[31mred\\x1B"},
    {"HighBytesKept", "\x80\xC3\xA9\xFF", "\x80\xC3\xA9\xFF"},  // UTF-8, or a name's own bytes
    {"BackslashKept", "\\x0A", "\\x0A"},
    // Characters that readers take for a line break or a control: every byte of their UTF-8.
    {"FirstAndLastC1", "\xC2\x80\xC2\x9F", "\\xC2\\x80\\xC2\\x9F"},
    {"NextLine",
     "a\xC2\x85"
     "b",
     "a\\xC2\\x85b"},  // U+0085, which str.splitlines() takes for a line break
    {"LineAndParagraphSeparators", "\xE2\x80\xA8\xE2\x80\xA9", "\\xE2\\x80\\xA8\\xE2\\x80\\xA9"},
    {"NeighboursKept", "\xC2\xA0\xC3\x80\xE2\x80\xA7\xE2\x80\xAA\xE2\x81\xA8\xE3\x80\xA8",
     "\xC2\xA0\xC3\x80\xE2\x80\xA7\xE2\x80\xAA\xE2\x81\xA8\xE3\x80\xA8"},
    {"CutSequencesKept", "\xC2|\xE2\x80|\xE2\x80", "\xC2|\xE2\x80|\xE2\x80"},
    {"LeadByteBeforeASequence", "\xC2\xC2\x85\xE2\xE2\x80\xA8",
     "\xC2\\xC2\\x85\xE2\\xE2\\x80\\xA8"},
    {"ControlAfterALeadByte", "\xC2\x0A\xE2\x80\x0A", "\xC2\\x0A\xE2\x80\\x0A"},
    {"OverlongNextLineKept", "\xE0\x82\x85\xC1\x85", "\xE0\x82\x85\xC1\x85"},  // not UTF-8
};
void PrintTo(const EscapeCase& row, std::ostream* os) { *os << row.label; }
class EscapeControlBytes : public testing::TestWithParam<EscapeCase> {};
TEST_P(EscapeControlBytes, WritesEachAsHex) {
  EXPECT_EQ(escapeControlBytes(GetParam().text), GetParam().escaped);
  EXPECT_EQ(escapedLength(GetParam().text), GetParam().escaped.size());
}
INSTANTIATE_TEST_SUITE_P(Cases, EscapeControlBytes, testing::ValuesIn(escapeCases),
                         [](const auto& row) { return std::string(row.param.label); });

// Plain text is skipped sixteen and eight bytes at a time: every byte, and each escaped
// sequence, must be found at every place of a longer text, a lone one or beside another.
TEST(EscapeControlBytes, EveryByteAtEveryPlaceOfALongText) {
  const std::string plain(40, 'x');
  for (size_t at = 0; at < plain.size(); ++at) {
    for (int c = 0; c < 256; ++c) {
      const auto byte = static_cast<unsigned char>(c);
      std::string text = plain;
      text[at] = static_cast<char>(byte);
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      const std::string expected = plain.substr(0, at) +
                                   (isControlByte(byte) ? std::string(hex) : text.substr(at, 1)) +
                                   plain.substr(at + 1);
      ASSERT_EQ(escapeControlBytes(text), expected) << "byte " << c << " at " << at;
    }
    for (std::string_view sequence : {"\xC2\x85", "\xE2\x80\xA9", "\x7F\xC2\x9F"}) {
      std::string text = plain;
      text.insert(at, sequence);
      EXPECT_EQ(escapeControlBytes(text),
                plain.substr(0, at) + escapeControlBytes(sequence) + plain.substr(at))
          << at;
    }
  }
}

// A text given in pieces is escaped as the whole is, wherever the pieces end: inside a
// sequence, between its lead byte and the rest, or with a piece of one byte or none.
TEST(EscapingStream, PiecesCutAnywhereEscapeAsTheWhole) {
  const std::string text = "\xE2\x80\xA8\xC2\x85x\xE2\x80\n\xC2\xC2\x9F\xE2\x80\xA9\xE2";
  const std::string whole = escapeControlBytes(text);
  for (size_t first = 0; first <= text.size(); ++first) {
    for (size_t second = first; second <= text.size(); ++second) {
      const std::string_view pieces[] = {std::string_view(text).substr(0, first),
                                         std::string_view(text).substr(first, second - first),
                                         std::string_view(text).substr(second)};
      EscapingStream counting, writing;
      size_t counted = 0;
      std::string out(whole.size() + 64, '#');  // '#' past the end: a canary
      char* at = out.data();
      for (std::string_view piece : pieces) {
        counted += counting.count(piece);
        char* end = writing.write(at, piece);
        EXPECT_LE(static_cast<size_t>(end - at), 4 * (piece.size() + 2));
        at = end;
      }
      counted += counting.countFinish();
      at = writing.finish(at);
      SCOPED_TRACE(testing::Message() << "cut at " << first << " and " << second);
      EXPECT_EQ(std::string(out.data(), at), whole);
      EXPECT_EQ(counted, whole.size());
      EXPECT_EQ(out.substr(whole.size()), std::string(64, '#'));
    }
  }
}

}  // namespace
