// jar_file_name.cpp - turns a mod's display name and version into a canonical jar file name.
#include "jar_file_name.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdint>

#include "control_bytes.h"
#include "utf8.h"

namespace {

CharacterFilter buildCleanPattern() {
  CharacterFilter filter;
  for (char c : std::string_view("<>;:\"|?*")) filter.matches[static_cast<unsigned char>(c)] = true;
  return filter;
}

// Gives each byte of cleanUnicode(s) to `put`, making no copy of its own: a display name may be
// megabytes long.
template <typename Put>
void forEachCleanUnicodeByte(std::string_view s, Put put) {
  while (!s.empty()) {
    char32_t cp = 0;
    size_t length = decodeUtf8(s, cp);
    if (length == 0) {
      put(s[0]);  // not a character: the byte is kept as it is
      length = 1;
    } else if (cp < 0x80) {
      put(static_cast<char>(cp));
    } else {
      char digits[8];
      const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(cp)).ptr;
      put('&');
      put('#');
      for (const char* d = digits; d != end; ++d) put(*d);
      put(';');
    }
    s.remove_prefix(length);
  }
}

// Whether the name loses `byte` (of cleanUnicode's output). U+0000-U+001F and U+007F are one
// byte each in UTF-8, never part of a longer sequence, so dropping those bytes drops exactly
// those characters. A NUL would cut the path short in the C library; a line feed or an escape
// byte in a file name could forge or hide a line of a log or a listing.
bool removedFromName(unsigned char byte) {
  return cleanPattern(byte) || byte == '/' || isControlByte(byte);
}

// Gives each byte of jarFileName(name, version) to `put`, in order.
template <typename Put>
void forEachJarFileNameByte(std::string_view name, std::string_view version, Put put) {
  forEachCleanUnicodeByte(name, [&](char c) {
    if (!removedFromName(static_cast<unsigned char>(c))) put(c);
  });
  put('-');
  for (char c : version) {
    if (c != '/' && !isControlByte(static_cast<unsigned char>(c))) put(c);
  }
  for (char c : std::string_view(".jar")) put(c);
}

}  // namespace

const CharacterFilter cleanPattern = buildCleanPattern();

std::string cleanUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  forEachCleanUnicodeByte(s, [&](char c) { out += c; });
  return out;
}

std::string jarFileName(std::string_view name, std::string_view version) {
  std::string fileName;
  fileName.reserve(name.size() + version.size() + 5);
  forEachJarFileNameByte(name, version, [&](char c) { fileName += c; });
  // Every name ends in "-VERSION.jar", so it can be neither "." nor "..", and it holds no "/".
  assert(fileName != "." && fileName != ".." && fileName.find('/') == std::string::npos);
  return fileName;
}

bool jarFileNameDropsName(std::string_view name) {
  // A byte of 0x80 or above is kept as it is or begins a character that cleans to "&#N;", of
  // which only the ';' goes: it always leaves something. So only ASCII can go whole, and that
  // is looked at as it is, with no cleaned copy of a name that may be megabytes long.
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && removedFromName(byte);
  });
}

bool jarFileNameReaches(std::string_view name, std::string_view version, size_t length) {
  // A character cleans to at most 3.5 bytes a byte of it ("&#2047;" for U+07FF, two bytes), so
  // a name far enough below `length` is not counted.
  if (name.size() / 2 * 7 + 7 + version.size() + 5 < length) return false;
  size_t count = 0;
  forEachJarFileNameByte(name, version, [&](char) { ++count; });
  return count >= length;
}

void writeJarFileName(std::string_view name, std::string_view version,
                      const std::function<void(std::string_view)>& write) {
  char buffer[4096];
  size_t at = 0;
  forEachJarFileNameByte(name, version, [&](char c) {
    if (at == sizeof buffer) {
      write(std::string_view(buffer, at));
      at = 0;
    }
    buffer[at++] = c;
  });
  write(std::string_view(buffer, at));
}
