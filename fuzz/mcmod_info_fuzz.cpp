// mcmod_info_fuzz.cpp - decodeMcmodInfo against reference_gson.cpp's reading of Gson and Forge,
// and against itself: a decoded list reads the same inside Forge 1.12's wrapper object.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mod/mcmod_info.h"
#include "reference_gson.h"
#include "reference_utf8.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "mcmod_info_fuzz: %s\n", what);
  std::abort();
}

bool sameEntries(const std::vector<McmodInfoEntry>& a, const std::vector<McmodInfoEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].ModID != b[i].ModID || a[i].Name != b[i].Name || a[i].Version != b[i].Version) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto [entries, err] = decodeMcmodInfo(text);
  const auto expected = reference::gsonMcmodInfo(text, 128);
  if (expected.has_value() == static_cast<bool>(err)) {
    fail(err ? "refused what the reference reads" : "read what the reference refuses");
  }
  if (expected) {
    if (expected->size() != entries.size()) fail("not the reference's entries");
    for (size_t i = 0; i < entries.size(); ++i) {
      const reference::McmodEntry& want = (*expected)[i];
      if (entries[i].ModID != want.modID || entries[i].Name != want.name ||
          entries[i].Version != want.version) {
        fail("not the reference's fields");
      }
    }
  }
  if (err) {
    if (!entries.empty()) fail("entries beside an error");
    const size_t at = err.text.rfind(" at offset ");
    if (at == std::string::npos) fail("an error without its offset");
    if (std::strtoull(err.text.c_str() + at + 11, nullptr, 10) > size) fail("offset past the end");
    return 0;
  }
  for (const McmodInfoEntry& entry : entries) {
    if (!reference::isUtf8(entry.ModID) || !reference::isUtf8(entry.Name) ||
        !reference::isUtf8(entry.Version)) {
      fail("a field that is not UTF-8");
    }
  }
  // A list that decodes is one value with blanks and comments around it: as the wrapper's mod
  // list it gives the same entries (the non-execute prefix is read only at the start, and the
  // wrapper takes one level of the nesting limit).
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '[') return 0;
  if (text.find(")]}'") != std::string_view::npos) return 0;
  const auto wrapped = decodeMcmodInfo("{\"modList\":" + std::string(text) + "\n}");
  if (wrapped.err && wrapped.err.text.starts_with("nested deeper")) return 0;
  if (wrapped.err) fail("a list that decodes is refused inside the wrapper");
  if (!sameEntries(entries, wrapped.value)) fail("the wrapper changes the entries");
  return 0;
}
