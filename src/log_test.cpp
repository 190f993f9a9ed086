// log_test.cpp - the log line's format, and that operands pass byte for byte but for control
// bytes.
#include "log.h"

#include <gtest/gtest.h>

#include "control_bytes.h"
#include "test_util.h"

namespace {

TEST(Log, LineIsStampThenOperandsBySingleSpaces) {
  std::string line = captureStderr([] { info("[RENAME MOD]", "a.jar", ">>", "A-1.jar"); });
  ASSERT_EQ(splitLog(line).size(), 1u);
  EXPECT_TRUE(splitLog(line)[0].stamped) << line;
  EXPECT_EQ(line.substr(19), " [RENAME MOD] a.jar >> A-1.jar\n");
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

// A line of more than 64 KiB is written in pieces: no byte may be lost, doubled or escaped
// otherwise where one piece ends and the next begins.
TEST(Log, LongLineIsWrittenWhole) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += i % 7 == 0 ? '\n' : 'x';
  std::string line = captureStderr([&] { info("Forge Mod", big, "end"); });
  ASSERT_EQ(splitLog(line).size(), 1u);
  EXPECT_TRUE(line.substr(19) == " Forge Mod " + escapeControlBytes(big) + " end\n")
      << line.size() << " bytes";
}

TEST(Log, FatalWritesTheLineAndExitsWithOne) {
  EXPECT_EXIT(fatal("[READ DIR]", Error{"open ./mods: No such file or directory"}),
              testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \\[READ DIR\\] open ./mods: "
              "No such file");
}

}  // namespace
