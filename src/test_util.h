// test_util.h - helpers for the tests: a scratch folder and small file utilities.
#pragma once

#include <string>
#include <string_view>

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Returns path() + "/" + relative.
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Writes `contents` to `path`, replacing it; aborts the test binary on failure.
void writeFile(const std::string& path, std::string_view contents);

// Returns the whole contents of `path`; aborts the test binary on failure.
std::string readFile(const std::string& path);
