// json_escape.h - one escape of a JSON string (RFC 8259 §7), decoded for every JSON reader here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Why an escape could not be read.
enum class JsonEscapeFault {
  none,
  badEscape,  // the letter after the backslash is none of the escapes (or the text ends)
  badHex,     // a "\u" without four hexadecimal digits
};

// Reads the escape whose backslash is just before `pos`: \" \\ \/ \b \f \n \r \t or \uXXXX. A
// character outside the BMP is a surrogate pair of escapes; a lone surrogate names no character
// and becomes U+FFFD, and an escape after an unpaired high surrogate is left to be read on its
// own. Appends the character's UTF-8 to `out` unless it is nullptr, and moves `pos` past the
// escape; on a fault `pos` is at the byte at fault.
JsonEscapeFault readJsonEscape(std::string_view text, size_t& pos, std::string* out);
