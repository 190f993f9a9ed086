// test_util.cpp - scratch folders and file helpers for the tests.
#include "test_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Gives a test a folder of its own, made by mkdtemp and named by path_ until the destructor opens
// up its permissions and deletes it, beside helpers that move whole files in and out of strings. A
// folder that cannot be made or a file that cannot be opened aborts the test binary, while errors
// during the removal are ignored.
ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/modtidy-test-XXXXXX";
  // mkdtemp replaces the six X in place, so the pattern must be a writable string; afterwards it
  // holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

namespace {

// Tests may leave folders without read or search permission behind; give it back so that the
// folder can be removed.
void makeRemovable(const std::filesystem::path& path) {
  std::error_code ignored;
  // symlink_status does not follow a link, so a folder outside the scratch tree that a test linked
  // to keeps its permissions.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored))) return;
  // This comes before the listing, which needs the read permission it restores.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
    makeRemovable(entry.path());
  }
}

}  // namespace

ScratchDir::~ScratchDir() {
  makeRemovable(path_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void writeFile(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::abort();
  }
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}
