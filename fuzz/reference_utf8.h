// reference_utf8.h - a second, independently written UTF-8 reader for the differential targets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reference {

// Returns the length (1-4) of the well-formed UTF-8 sequence (RFC 3629) that starts `s`, storing
// its code point, or 0 when none starts there.
size_t utf8SequenceAt(std::string_view s, char32_t& codePoint);

// Returns whether all of `s` is well-formed UTF-8.
bool isUtf8(std::string_view s);

// Appends the UTF-8 form of `codePoint` (at most U+10FFFF).
void putUtf8(std::string& out, char32_t codePoint);

}  // namespace reference
