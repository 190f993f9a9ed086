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

// Which system's rule for a name in a folder a jar's name keeps, besides losing "/" and the
// control characters everywhere.
enum class NameRule {
  posix,  // "/" and NUL are all a name cannot hold: the version loses only those
  // MSDN "Naming Files, Paths, and Namespaces": a name cannot hold \ / : * ? " < > | and a
  // control character, and CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9 (CONIN$, CONOUT$) name a
  // device, alone or before an extension ("NUL.txt")
  windows,
};

// The rule of the system the tool is built for.
#ifdef _WIN32
inline constexpr NameRule hostNameRule = NameRule::windows;
#else
inline constexpr NameRule hostNameRule = NameRule::posix;
#endif

// Returns `s` with every character at or above U+0080 replaced by "&#N;" (N in decimal);
// ASCII and the bytes of invalid sequences are kept as they are.
std::string cleanUnicode(std::string_view s);

// Returns the canonical jar file name "NAME-VERSION.jar": the name cleaned by cleanUnicode and
// cleanPattern, and "/" and the control characters U+0000-U+001F and U+007F removed from both
// parts. Never holds a "/" or a control character, NUL included. Under NameRule::windows the
// name also loses "\", the version every character Windows refuses in a name, and a name
// whose part before its first "." is a device name once trailing spaces go ("CON.x", "nul .x")
// gets a "_" after that word ("CON_.x-1.jar"): Win32 takes such a name for the device.
std::string jarFileName(std::string_view name, std::string_view version,
                        NameRule rule = hostNameRule);

// Returns whether jarFileName(name, version) keeps nothing of `name`: true when it is empty or
// every character of it is one that jarFileName removes ("???", "<>", U+0007).
bool jarFileNameDropsName(std::string_view name, NameRule rule = hostNameRule);

// Returns whether jarFileName(name, version) is `length` bytes or longer, without making it.
bool jarFileNameReaches(std::string_view name, std::string_view version, size_t length,
                        NameRule rule = hostNameRule);

// Gives jarFileName(name, version) to `write` in pieces of up to 4 KiB, in order, without making
// it whole: a name that no system call takes is still written out in full.
void writeJarFileName(std::string_view name, std::string_view version,
                      const std::function<void(std::string_view)>& write,
                      NameRule rule = hostNameRule);
