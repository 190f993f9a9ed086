// control_bytes.h - writes the control bytes of a text as "\xNN", so that no text from a jar,
// a descriptor or a file name can break or forge a log line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether `c` is a control byte: below 0x20 (U+0000-U+001F: NUL, line feed, carriage return and
// escape among them) or 0x7F (U+007F). Bytes of 0x80 and above are not: they are UTF-8, or bytes
// that a name holds as they are.
inline bool isControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Returns the length of `text` with its control bytes escaped: 3 more for each.
size_t escapedLength(std::string_view text);

// Writes `text` at `out` with every control byte as "\x" and two upper-case hex digits ("\x0A"
// for a line feed, "\x7F"), every other byte as it is; returns the end of what it wrote, which
// is escapedLength(text) bytes.
char* writeEscapingControlBytes(char* out, std::string_view text);

// Returns `text` with every control byte written as "\xNN".
std::string escapeControlBytes(std::string_view text);
