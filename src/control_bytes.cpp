// control_bytes.cpp - writes a text's control bytes as "\xNN".
#include "control_bytes.h"

#include <cassert>
#include <cstring>

// Escapes in two passes: escapedLength finds the exact size, then writeEscapingControlBytes fills
// a buffer of that size without checking its bounds. Both passes must therefore pick the same
// bytes, which they do through isControlByte.
size_t escapedLength(std::string_view text) {
  size_t length = text.size();
  for (char c : text) {
    if (isControlByte(static_cast<unsigned char>(c))) length += 3;
  }
  return length;
}

char* writeEscapingControlBytes(char* out, std::string_view text) {
  static constexpr char hexDigits[] = "0123456789ABCDEF";
  size_t plainFrom = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (!isControlByte(byte)) continue;
    // The bytes since the last control byte go in one copy.
    std::memcpy(out, text.data() + plainFrom, at - plainFrom);
    out += at - plainFrom;
    *out++ = '\\';
    *out++ = 'x';
    *out++ = hexDigits[byte >> 4];
    *out++ = hexDigits[byte & 0x0F];
    // Plain bytes resume after the escaped one; two control bytes in a row make the next copy
    // empty.
    plainFrom = at + 1;
  }
  if (plainFrom < text.size()) std::memcpy(out, text.data() + plainFrom, text.size() - plainFrom);
  // Adds 0 when the text ends in a control byte, as plainFrom then equals its size.
  return out + (text.size() - plainFrom);
}

std::string escapeControlBytes(std::string_view text) {
  std::string out(escapedLength(text), '\0');
  // `end` is read only by the assert, which NDEBUG removes.
  [[maybe_unused]] char* end = writeEscapingControlBytes(out.data(), text);
  assert(end == out.data() + out.size());
  return out;
}
