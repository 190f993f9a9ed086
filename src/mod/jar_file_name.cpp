// jar_file_name.cpp - turns a mod's display name and version into a canonical jar file name.
#include "mod/jar_file_name.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdint>

#include "text/control_bytes.h"
#include "text/utf8.h"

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
// byte in a file name could forge or hide a line of a log or a listing. On Windows "\\" parts a
// path as "/" does.
bool removedFromName(unsigned char byte, NameRule rule) {
  return cleanPattern(byte) || byte == '/' || isControlByte(byte) ||
         (rule == NameRule::windows && byte == '\\');
}

CharacterFilter buildWindowsRefuses() {
  CharacterFilter filter;
  for (char c : std::string_view("\\/:*?\"<>|"))
    filter.matches[static_cast<unsigned char>(c)] = true;
  return filter;
}

// MSDN "Naming Files, Paths, and Namespaces": the characters a Windows name cannot hold, besides
// the control characters.
const CharacterFilter windowsRefuses = buildWindowsRefuses();

// Whether the version loses `byte`: the version is otherwise taken as it is.
bool removedFromVersion(unsigned char byte, NameRule rule) {
  return byte == '/' || isControlByte(byte) || (rule == NameRule::windows && windowsRefuses(byte));
}

// Whether `word` names a device for Win32 in any letter case: RtlIsDosDeviceName_U takes the
// part of a name before its first "." or ":", with trailing spaces gone, for the device it
// spells. Superscript digits (COM\u00B9) never reach a jar's name: cleanUnicode spells them out.
bool isDeviceName(std::string_view word) {
  std::array<char, 7> upper{};
  if (word.size() > upper.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view w(upper.data(), word.size());
  if (w == "CON" || w == "PRN" || w == "AUX" || w == "NUL" || w == "CONIN$" || w == "CONOUT$") {
    return true;
  }
  return w.size() == 4 && (w.starts_with("COM") || w.starts_with("LPT")) && w[3] >= '0' &&
         w[3] <= '9';
}

// Passes a name's bytes on to `put`, holding back its first word while it may yet be a device
// name: when the "." after it (past any spaces) shows that it is one, a "_" follows the word, so
// that the file is a file ("CON.x" is "CON_.x"). A word runs up to 7 bytes (CONOUT$).
template <typename Put>
class DeviceNameGuard {
 public:
  explicit DeviceNameGuard(Put& put) : put_(put) {}

  void operator()(char c) {
    if (decided_) {
      put_(c);
      return;
    }
    if (c == '.') {
      release(isDeviceName(std::string_view(word_, size_)));
      put_(c);
    } else if (c == ' ' && size_ > 0) {
      ++spaces_;
    } else if (spaces_ > 0 || size_ == sizeof word_) {
      release(false);
      put_(c);
    } else {
      word_[size_++] = c;
    }
  }

  // The name ended with no "." after its first word: the "-" that follows is part of the word.
  void finish() {
    if (!decided_) release(false);
  }

 private:
  void release(bool device) {
    for (size_t i = 0; i < size_; ++i) put_(word_[i]);
    if (device) put_('_');
    for (; spaces_ > 0; --spaces_) put_(' ');
    decided_ = true;
  }

  Put& put_;
  char word_[7] = {};
  size_t size_ = 0;
  size_t spaces_ = 0;
  bool decided_ = false;
};

// Gives each byte of jarFileName(name, version, rule) to `put`, in order.
template <typename Put>
void forEachJarFileNameByte(std::string_view name, std::string_view version, NameRule rule,
                            Put put) {
  DeviceNameGuard<Put> guard(put);
  forEachCleanUnicodeByte(name, [&](char c) {
    if (removedFromName(static_cast<unsigned char>(c), rule)) return;
    if (rule == NameRule::windows) {
      guard(c);
    } else {
      put(c);
    }
  });
  guard.finish();
  put('-');
  for (char c : version) {
    if (!removedFromVersion(static_cast<unsigned char>(c), rule)) put(c);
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

std::string jarFileName(std::string_view name, std::string_view version, NameRule rule) {
  std::string fileName;
  fileName.reserve(name.size() + version.size() + 5);
  forEachJarFileNameByte(name, version, rule, [&](char c) { fileName += c; });
  // Every name ends in "-VERSION.jar", so it can be neither "." nor "..", and it holds no "/".
  assert(fileName != "." && fileName != ".." && fileName.find('/') == std::string::npos);
  return fileName;
}

bool jarFileNameDropsName(std::string_view name, NameRule rule) {
  // A byte of 0x80 or above is kept as it is or begins a character that cleans to "&#N;", of
  // which only the ';' goes: it always leaves something. So only ASCII can go whole, and that
  // is looked at as it is, with no cleaned copy of a name that may be megabytes long.
  return std::all_of(name.begin(), name.end(), [rule](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && removedFromName(byte, rule);
  });
}

bool jarFileNameReaches(std::string_view name, std::string_view version, size_t length,
                        NameRule rule) {
  // A character cleans to at most 3.5 bytes a byte of it ("&#2047;" for U+07FF, two bytes), and
  // a device name gains one, so a name far enough below `length` is not counted.
  if (name.size() / 2 * 7 + 8 + version.size() + 5 < length) return false;
  size_t count = 0;
  forEachJarFileNameByte(name, version, rule, [&](char) { ++count; });
  return count >= length;
}

void writeJarFileName(std::string_view name, std::string_view version,
                      const std::function<void(std::string_view)>& write, NameRule rule) {
  char buffer[4096];
  size_t at = 0;
  forEachJarFileNameByte(name, version, rule, [&](char c) {
    if (at == sizeof buffer) {
      write(std::string_view(buffer, at));
      at = 0;
    }
    buffer[at++] = c;
  });
  write(std::string_view(buffer, at));
}
