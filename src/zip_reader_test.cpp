// zip_reader_test.cpp - the archive reader over fixtures built byte by byte.
#include "zip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_util.h"

namespace {

// The verdict of python3's zipfile, an independent reader, on the archive at `path`: "ok" when
// it reads every entry to its end, else "bad: <its complaint>"; empty when python3 is missing.
// zipfile also checks a recorded CRC of zero, and never reads a data descriptor.
std::string pythonVerdict(const std::string& path) {
  static const bool havePython = std::system("python3 -c '' >/dev/null 2>&1") == 0;
  if (!havePython) return "";
  const std::string script =
      "import sys, zipfile\n"
      "try:\n"
      "  with zipfile.ZipFile(sys.argv[1]) as z:\n"
      "    for i in z.infolist():\n"
      "      with z.open(i) as f:\n"
      "        while f.read(1 << 20): pass\n"
      "  print('ok')\n"
      "except Exception as e:\n"
      "  print('bad:', type(e).__name__, e)\n";
  const std::string command = "python3 -c \"$MODTIDY_ORACLE\" '" + path + "' 2>&1";
  setenv("MODTIDY_ORACLE", script.c_str(), 1);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "bad: popen failed";
  std::string output;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

TEST(JarBuilder, WritesArchivesAnotherReaderAccepts) {
  ScratchDir dir;
  JarBuilder jar;
  jar.stored("a.txt", "hello");
  jar.deflated("fabric.mod.json", R"({"name":"M","version":"1"})");
  jar.jarToolFolder("META-INF/");
  jar.deflated("b.class", std::string(10000, 'b')).dataDescriptor(false).zip64();
  jar.prefix("#!/bin/sh\n", PrefixOffsets::unadjusted).zip64();
  const std::string verdict = pythonVerdict(jar.writeTo(dir / "good.jar"));
  if (verdict.empty()) GTEST_SKIP() << "python3 missing: no independent reader to compare with";
  EXPECT_EQ(verdict, "ok");

  JarBuilder bad;
  bad.stored("a.txt", "hello").crc(0xDEADBEEF);  // the bad field
  EXPECT_NE(pythonVerdict(bad.writeTo(dir / "bad.jar")), "ok");
}

}  // namespace
