// log_test.cpp - the log line's format, and that operands pass byte for byte but for control
// bytes.
#include "run/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "testing/test_util.h"
#include "testing/test_util_stderr.h"
#include "text/control_bytes.h"

namespace {

TEST(Log, LineIsStampThenOperandsBySingleSpaces) {
  std::string line = captureStderr([] { info("[RENAME MOD]", "a.jar", ">>", "A-1.jar"); });
  ASSERT_EQ(splitLog(line).size(), 1u);
  EXPECT_TRUE(splitLog(line)[0].stamped) << line;
  EXPECT_EQ(line.substr(19), " [RENAME MOD] a.jar >> A-1.jar\n");
}

// The stamp is formatted once per second and reused: a line written in a later second must not
// carry the earlier one's.
TEST(Log, StampFollowsTheClockAcrossSeconds) {
  for (int line = 0; line < 2; ++line) {
    time_t before = time(nullptr);
    std::string text = captureStderr([] { info("[SKIP]", "a"); });
    time_t after = time(nullptr);
    std::string stamp = text.substr(0, 19);
    EXPECT_TRUE(stamp == localStamp(before) || stamp == localStamp(after)) << stamp;
    while (time(nullptr) == after) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A file name or an error text holding a line feed would start a line of its own, without a
// stamp, and an escape byte could hide the line on a terminal.
TEST(Log, ControlBytesOfEveryOperandAreEscaped) {
  std::string raw("nul\0lf\ncr\r\x1B\x7F\xC3\xA9\xFF", 15);
  std::string line = captureStderr(
      [&] { info("[SKIP]", raw, Error{"saw 'fals\n2026/01/01 00:00:00 [RENAME MOD]"}, ""); });
  EXPECT_EQ(line.substr(19),
            " [SKIP] nul\\x00lf\\x0Acr\\x0D\\x1B\\x7F\xC3\xA9\xFF"
            " saw 'fals\\x0A2026/01/01 00:00:00 [RENAME MOD] \n");
}

// U+0085, U+2028 and U+2029 end a line for python's str.splitlines() and for editors, and a C1
// control such as U+009B begins an escape sequence on some terminals.
TEST(Log, LineBreakingCharactersAreEscaped) {
  std::string line = captureStderr([] {
    info("[RENAME MOD]", "a.jar", ">>", "M-1\xE2\x80\xA8[SKIP] x\xC2\x85y\xE2\x80\xA9\xC2\x9B.jar");
  });
  EXPECT_EQ(line.substr(19),
            " [RENAME MOD] a.jar >> M-1\\xE2\\x80\\xA8[SKIP] "
            "x\\xC2\\x85y\\xE2\\x80\\xA9\\xC2\\x9B.jar\n");
  // An operand's pieces may end inside a sequence.
  const LogPieces pieces = [](const std::function<void(std::string_view)>& write) {
    for (std::string_view piece : {"a\xE2", "", "\x80", "\xA8\xC2", "\x85\xE2\x80"}) write(piece);
  };
  line = captureStderr([&] { info("[RENAME MOD]", pieces, "\xA8"); });
  EXPECT_EQ(line.substr(19), " [RENAME MOD] a\\xE2\\x80\\xA8\\xC2\\x85\xE2\x80 \xA8\n");
}

// A line of more than 64 KiB is written in pieces: no byte may be lost, doubled or escaped
// otherwise where one piece ends and the next begins, a sequence cut by the pieces included.
TEST(Log, LongLineIsWrittenWhole) {
  std::string controls, separators;
  for (int i = 0; i < 100000; ++i) controls += i % 7 == 0 ? '\n' : 'x';
  while (separators.size() < 100000) separators += "\xE2\x80\xA8xxxx\xC2\x85xxx\xC3\xA9";
  for (const std::string& big : {controls, separators}) {
    std::string line = captureStderr([&] { info("Forge Mod", big, "end"); });
    ASSERT_EQ(splitLog(line).size(), 1u);
    EXPECT_TRUE(line.substr(19) == " Forge Mod " + escapeControlBytes(big) + " end\n")
        << line.size() << " bytes";
  }
}

// A line formatted on the stack takes at most four bytes a byte: around the 4 KiB the stack
// holds, every byte escaped, no byte may be written past the room (AddressSanitizer) or lost.
TEST(Log, LinesAroundTheStackRoomAreWrittenWhole) {
  for (std::string_view unit : {"\n", "\xE2\x80\xA8", "x"}) {
    for (size_t size = 4040; size <= 4110; ++size) {
      std::string text;
      while (text.size() + unit.size() <= size / 4) text += unit;
      text.resize(text.size() + size % 4, 'y');
      std::string line = captureStderr([&] { info("[SKIP]", text); });
      ASSERT_EQ(line.substr(19), " [SKIP] " + escapeControlBytes(text) + "\n") << size;
    }
  }
}

// Between the stack's 4 KiB and 64 KiB a line is formatted whole in a buffer of its exact
// length; one byte past 64 KiB it goes in pieces. Around that edge (the stamp and " [SKIP] "
// take 27 bytes, the line feed one) no byte may be written past the buffer (AddressSanitizer),
// lost, or doubled, whether the room is reached by one whole text or by escapes.
TEST(Log, LinesUpTo64KiBAreFormattedWholeInTheirLength) {
  constexpr size_t pieceLimit = size_t{64} << 10, around = 27 + 1;
  for (size_t length : {size_t{5000}, size_t{30000}, pieceLimit - 1, pieceLimit, pieceLimit + 1}) {
    const std::string plain(length - around, 'x');
    std::string escaped((length - around) / 4, '\n');
    escaped.resize(escaped.size() + (length - around) % 4, 'y');
    for (const std::string& text : {plain, escaped}) {
      std::string line = captureStderr([&] { info("[SKIP]", text); });
      ASSERT_EQ(line.size(), length) << length;
      ASSERT_EQ(line.substr(19), " [SKIP] " + escapeControlBytes(text) + "\n") << length;
    }
  }
}

}  // namespace
