// folder_handle_windows_test.cpp - the one full path of any length that the folder, the reader
// and the records open a path by.
#include "os/windows/folder_handle_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// Returns the working folder, without a trailing separator.
std::string workingFolder() {
  wchar_t buffer[32768];
  const DWORD length = GetCurrentDirectoryW(32768, buffer);
  std::string folder = wtf8FromUtf16(Utf16View(buffer, length));
  if (folder.ends_with('\\')) folder.pop_back();
  return folder;
}

// Every path, relative or not, becomes the full path with the \\?\ prefix, which CreateFileW
// takes at any length and without changing a name; one that has it, or a device's, stays.
TEST(FullLongPath, IsTheFullPathWithThePrefix) {
  const std::string here = workingFolder();
  const std::string drive = here.substr(0, 2);  // "C:", "Z:" under Wine
  const std::string deep = "C:\\" + std::string(300, 'd') + "\\instance.json";
  const struct {
    std::string path, full;
  } cases[] = {
      {"instance.json", "\\\\?\\" + here + "\\instance.json"},
      {"mods\\.index\\a.pw.toml", "\\\\?\\" + here + "\\mods\\.index\\a.pw.toml"},
      {"mods/.index/*", "\\\\?\\" + here + "\\mods\\.index\\*"},
      {"mods\\..\\instance.json", "\\\\?\\" + here + "\\instance.json"},
      {"\\Games\\x", "\\\\?\\" + drive + "\\Games\\x"},
      {"C:/Games/./mods/a.jar", "\\\\?\\C:\\Games\\mods\\a.jar"},
      {"C:\\Games\\mods", "\\\\?\\C:\\Games\\mods"},
      {"\\\\server\\share\\mods", "\\\\?\\UNC\\server\\share\\mods"},
      {deep, "\\\\?\\" + deep},
      {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},  // taken whole, as given
      {"\\\\.\\pipe\\p", "\\\\.\\pipe\\p"},
  };
  for (const auto& row : cases) {
    const WidePath full = fullLongPath(row.path);
    EXPECT_FALSE(full.call) << row.path;
    EXPECT_EQ(wtf8FromUtf16(full.path), row.full) << row.path;
  }
}

// In a working folder entered through the prefix, as -C enters one past MAX_PATH where the
// system takes no plain path that long, a relative path's full path has the prefix already.
TEST(FullLongPath, KeepsThePrefixOfTheWorkingFolder) {
  const std::string here = workingFolder();
  if (!SetCurrentDirectoryW(utf16FromWtf8("\\\\?\\" + here).c_str())) {
    GTEST_SKIP() << "this system takes no working folder with the prefix: " << GetLastError();
  }
  const WidePath full = fullLongPath("mods\\.index");
  const std::string prefixedHere = workingFolder();
  ASSERT_TRUE(SetCurrentDirectoryW(utf16FromWtf8(here).c_str()));
  if (!prefixedHere.starts_with("\\\\?\\")) GTEST_SKIP() << "the prefix was not kept";
  EXPECT_FALSE(full.call);
  EXPECT_EQ(wtf8FromUtf16(full.path), prefixedHere + "\\mods\\.index");
}

TEST(FullLongPath, BytesThatAreNotWtf8AreRefused) {
  const WidePath full = fullLongPath("mods\\a\xFF.jar");
  EXPECT_EQ(full.call.native, static_cast<uint32_t>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_TRUE(full.path.empty());
}

}  // namespace
