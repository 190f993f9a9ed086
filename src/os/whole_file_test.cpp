// whole_file_test.cpp - a whole file read through its handle: the size limit, a file shorter
// than its size, a failed read; two files compared to their ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/file_handle.h"
#include "testing/test_util.h"

#ifdef _WIN32
#include <windows.h>

#include "os/windows/win32_error.h"
#else
#include <fcntl.h>
#endif

namespace {

// Opens PATH to read it, or with `toWrite` to write it only.
FileHandle openFile(const std::string& path, bool toWrite = false) {
#ifdef _WIN32
  return FileHandle(CreateFileW(fsPath(path).c_str(), toWrite ? GENERIC_WRITE : GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
#else
  return FileHandle(open(path.c_str(), (toWrite ? O_WRONLY : O_RDONLY) | O_CLOEXEC));
#endif
}

TEST(ReadWholeFile, ReadsTheSizeLookedAtWithinTheLimit) {
  const struct {
    const char* label;
    std::string contents;
    uint64_t size, limit;
    std::string text, problem;
  } cases[] = {
      {"whole", "0123456789", 10, 10, "0123456789", ""},
      {"empty", "", 0, 0, "", ""},
      // The size looked at decides, before a byte is read.
      {"over the limit", "0123456789", 10, 9, "", "10 bytes (limit 9)"},
      {"over the limit, the file smaller", "", 1 << 20, 1000, "", "1048576 bytes (limit 1000)"},
      // Fewer bytes than the size looked at: the file was cut since. What an earlier call
      // left in errno (an absent record's ENOENT) is not this read's failure.
      {"got shorter", "0123456789", 12, 100, "", "the file got shorter"},
      {"got empty", "", 3, 100, "", "the file got shorter"},
      // A file that grew since is read to the size looked at.
      {"grew", "0123456789", 4, 100, "0123", ""},
  };
  ScratchDir dir;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    writeFile(dir / "file", row.contents);
    FileHandle file = openFile(dir / "file");
    ASSERT_TRUE(file.isOpen());
    errno = ENOENT;
    const WholeFile whole = readWholeFile(file.get(), row.size, row.limit);
    EXPECT_EQ(whole.problem, row.problem);
    EXPECT_EQ(whole.text, row.text);
  }
}

// A read the system refuses gives the system's text, and no bytes.
TEST(ReadWholeFile, FailedReadGivesTheSystemsText) {
  ScratchDir dir;
  writeFile(dir / "file", "0123456789");
  FileHandle file = openFile(dir / "file", true);
  ASSERT_TRUE(file.isOpen());
  const WholeFile whole = readWholeFile(file.get(), 10, 100);
#ifdef _WIN32
  EXPECT_EQ(whole.problem, systemText(win32Failure(ERROR_ACCESS_DENIED)));
#else
  EXPECT_EQ(whole.problem, systemText(SystemCall{EBADF}));
#endif
  EXPECT_EQ(whole.text, "");
}

// Two files are the same bytes to their ends, chunk after chunk (64 KiB), at one size.
TEST(SameBytes, ComparesEveryByteAtOneSize) {
  const std::string large(size_t{3} << 16, 'x');  // three chunks
  std::string lastByte = large, secondChunk = large;
  lastByte.back() = 'y';
  secondChunk[(size_t{1} << 16) + 1] = 'y';
  const struct {
    const char* label;
    std::string a, b;
    bool same;
  } cases[] = {
      {"empty", "", "", true},
      {"one chunk", "0123456789", "0123456789", true},
      {"three chunks", large, large, true},
      {"one byte differs", "0123456789", "0123456780", false},
      {"the last byte of the last chunk", large, lastByte, false},
      {"in the second chunk", large, secondChunk, false},
      {"a prefix", "01234", "0123456789", false},
  };
  ScratchDir dir;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    writeFile(dir / "a", row.a);
    writeFile(dir / "b", row.b);
    FileHandle a = openFile(dir / "a"), b = openFile(dir / "b");
    ASSERT_TRUE(a.isOpen() && b.isOpen());
    EXPECT_EQ(sameBytes(a.get(), b.get()), row.same);
    EXPECT_EQ(sameBytes(b.get(), a.get()), row.same);
  }
}

}  // namespace
