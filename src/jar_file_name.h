// jar_file_name.h - cleanUnicode, cleanPattern and jarFileName.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The characters that may not appear in a jar's file name: < > ; : " | ? *
struct CharacterFilter {
  std::array<bool, 256> matches{};
  bool operator()(unsigned char c) const { return matches[c]; }
};
extern const CharacterFilter cleanPattern;

// Returns `s` with every character at or above U+0080 replaced by "&#N;" (N in decimal);
// ASCII and the bytes of invalid sequences are kept as they are.
std::string cleanUnicode(std::string_view s);

// Returns the canonical jar file name "NAME-VERSION.jar": the name cleaned by cleanUnicode and
// cleanPattern, and "/" and the control characters U+0000-U+001F and U+007F removed from both
// parts. Never holds a "/" or a control character, NUL included.
std::string jarFileName(std::string_view name, std::string_view version);

// Returns whether jarFileName(name, version) keeps nothing of `name`: true when it is empty or
// every character of it is one that jarFileName removes ("???", "<>", U+0007).
bool jarFileNameDropsName(std::string_view name);

// Returns whether jarFileName(name, version) is `length` bytes or longer, without making it.
bool jarFileNameReaches(std::string_view name, std::string_view version, size_t length);

// Gives jarFileName(name, version) to `write` in pieces of up to 4 KiB, in order, without making
// it whole: a name that no system call takes is still written out in full.
void writeJarFileName(std::string_view name, std::string_view version,
                      const std::function<void(std::string_view)>& write);
