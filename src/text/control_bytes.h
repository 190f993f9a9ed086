// control_bytes.h - writes the control bytes of a text as "\xNN", so that no text from a jar,
// a descriptor or a file name can break or forge a log line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether `c` is a control byte: below 0x20 (U+0000-U+001F: NUL, line feed, carriage return and
// escape among them) or 0x7F (U+007F). Bytes of 0x80 and above are not: they are UTF-8, or bytes
// that a name holds as they are.
constexpr bool isControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Escaped, besides the control bytes: the bytes of each valid UTF-8 sequence of a character that
// readers of a log take for a line break or a control, U+0080-U+009F (C2 80..C2 9F, U+0085 NEL
// among them) and U+2028 and U+2029 (E2 80 A8, E2 80 A9), one "\xNN" per byte. Other bytes of
// 0x80 and above, invalid sequences included, are written as they are.

// A text given in pieces, escaped as writeEscapingControlBytes escapes it whole: a sequence
// split between two pieces is escaped too. Up to two bytes at a piece's end wait for the next.
struct EscapingStream {
  unsigned char held[2] = {};
  size_t heldSize = 0;

  // Writes what can be told of the bytes so far at `out`, at most 4 * (piece.size() + 2) bytes;
  // returns the end of what it wrote.
  char* write(char* out, std::string_view piece);
  // Writes the bytes still waiting, as they are (at most 2); returns the end.
  char* finish(char* out);
  // The number of bytes write(piece) writes, moving the stream on as it does.
  size_t count(std::string_view piece);
  // The number of bytes finish() writes, moving the stream on as it does.
  size_t countFinish();
};

// Returns the length of `text` with its control bytes escaped: 3 more for each byte escaped.
size_t escapedLength(std::string_view text);

// Writes `text` at `out` with every control byte, and every byte of the sequences above, as
// "\x" and two upper-case hex digits ("\x0A" for a line feed, "\x7F", "\xE2\x80\xA8" for
// U+2028), every other byte as it is; returns the end of what it wrote, which is
// escapedLength(text) bytes.
char* writeEscapingControlBytes(char* out, std::string_view text);

// Returns `text` with every control byte, and every byte of the sequences above, written as
// "\xNN".
std::string escapeControlBytes(std::string_view text);
