// file_identity_windows_test.cpp - the one definition of a link, a folder and a regular file on
// Windows, from a file's attributes and reparse tag; FILETIME's epoch moved to 1970.
#include "os/windows/file_identity_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// The tags of MSDN "Reparse Tags" (winnt.h) that a folder of mods or of records may hold.
constexpr uint32_t cloudTag = 0x9000001A;    // IO_REPARSE_TAG_CLOUD (OneDrive's placeholders)
constexpr uint32_t cloudTag6 = 0x9000601A;   // IO_REPARSE_TAG_CLOUD_6, one of its 16 forms
constexpr uint32_t dedupTag = 0x80000013;    // IO_REPARSE_TAG_DEDUP
constexpr uint32_t appLinkTag = 0x8000001B;  // IO_REPARSE_TAG_APPEXECLINK
constexpr uint32_t reparse = FILE_ATTRIBUTE_REPARSE_POINT, folder = FILE_ATTRIBUTE_DIRECTORY;

// A symbolic link or a junction is a link to the folder and to the records alike; a placeholder
// is the file or folder it stands for, which its file system's filter gives.
TEST(FileKind, OnlySymbolicLinksAndJunctionsAreLinks) {
  const struct {
    const char* label;
    uint32_t attributes, tag;
    bool disk;
    FileKind kind;
  } cases[] = {
      {"file", FILE_ATTRIBUTE_ARCHIVE, 0, true, FileKind::regular},
      {"folder", folder, 0, true, FileKind::folder},
      {"pipe or device", FILE_ATTRIBUTE_NORMAL, 0, false, FileKind::other},
      {"symbolic link to a file", reparse, IO_REPARSE_TAG_SYMLINK, true, FileKind::link},
      {"symbolic link to a folder", reparse | folder, IO_REPARSE_TAG_SYMLINK, true, FileKind::link},
      {"junction", reparse | folder, IO_REPARSE_TAG_MOUNT_POINT, true, FileKind::link},
      {"OneDrive placeholder", reparse | FILE_ATTRIBUTE_ARCHIVE, cloudTag, true, FileKind::regular},
      {"OneDrive placeholder, another form", reparse, cloudTag6, true, FileKind::regular},
      {"OneDrive folder", reparse | folder, cloudTag, true, FileKind::folder},
      {"deduplicated file", reparse, dedupTag, true, FileKind::regular},
      {"app execution alias", reparse, appLinkTag, true, FileKind::regular},
      // A tag counts only beside the attribute that says the file has one.
      {"link's tag, no reparse point", FILE_ATTRIBUTE_ARCHIVE, IO_REPARSE_TAG_SYMLINK, true,
       FileKind::regular},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(fileKind(row.attributes, row.tag, row.disk), row.kind) << row.label;
  }
}

TEST(UnixTimeOf, CountsFrom1970) {
  const struct {
    int64_t fileTime;
    int64_t seconds;
    uint32_t nanoseconds;
  } cases[] = {
      {116'444'736'000'000'000, 0, 0},              // 1970-01-01
      {116'444'736'000'000'001, 0, 100},            // one tick later
      {116'444'735'999'999'999, -1, 999'999'900},   // one tick before: a second before, and
                                                    // the rest forward
      {0, -11'644'473'600, 0},                      // 1601-01-01, FILETIME's start
      {133'000'000'000'000'000, 1'655'526'400, 0},  // 2022-06-18
  };
  for (const auto& row : cases) {
    int64_t seconds = 7;
    uint32_t nanoseconds = 7;
    unixTimeOf(row.fileTime, seconds, nanoseconds);
    EXPECT_EQ(seconds, row.seconds) << row.fileTime;
    EXPECT_EQ(nanoseconds, row.nanoseconds) << row.fileTime;
  }
}

}  // namespace
