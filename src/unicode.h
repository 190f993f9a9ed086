// unicode.h - UTF-8 decoding, cleanUnicode, cleanPattern and jarFileName.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// Decodes the UTF-8 sequence at the start of `s` (RFC 3629). Returns its length (1-4) and
// stores its code point, or returns 0 when the first byte does not begin a valid sequence
// (overlong, surrogate, above U+10FFFF, truncated, or a stray byte) or `s` is empty.
size_t decodeUtf8(std::string_view s, char32_t& codePoint);

// Appends the UTF-8 encoding of `codePoint` (at most U+10FFFF) to `out`.
void appendUtf8(std::string& out, char32_t codePoint);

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
