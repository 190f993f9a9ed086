// wtf8.h - UTF-16 names as WTF-8 bytes and back, unpaired surrogates kept.
#pragma once

#include <climits>
#include <string>
#include <string_view>

// A string of UTF-16 code units: the system's own wide string where wchar_t is 16 bits wide
// (Windows), so that its calls take the result as it is; char16_t everywhere else.
#if WCHAR_MAX == 0xFFFF
using Utf16Char = wchar_t;
#else
using Utf16Char = char16_t;
#endif
using Utf16String = std::basic_string<Utf16Char>;
using Utf16View = std::basic_string_view<Utf16Char>;

// Returns the WTF-8 form of `units` (WTF-8 §4.2, "encoding WTF-8"): a surrogate pair becomes
// one 4-byte sequence and an unpaired surrogate its own 3-byte sequence, so that every UTF-16
// string has exactly one form and converts back to the same units. Never fails.
std::string wtf8FromUtf16(Utf16View units);

// Returns the UTF-16 units of `bytes` (WTF-8 §4.3, "decoding WTF-8"). Where `bytes` is not
// well-formed WTF-8, each maximal ill-formed subpart becomes one U+FFFD (Unicode §3.9,
// "U+FFFD substitution of maximal subparts"), and so does each half of a surrogate pair that
// is written as two 3-byte sequences (WTF-8 §3 forbids that form).
Utf16String utf16FromWtf8(std::string_view bytes);

// Returns true when `bytes` is well-formed WTF-8: utf16FromWtf8 then replaces nothing, and
// wtf8FromUtf16 gives `bytes` back from its result.
bool isWellFormedWtf8(std::string_view bytes);
