// control_bytes.cpp - writes a text's control bytes, and the characters that break lines, as
// "\xNN".
#include "text/control_bytes.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "text/byte_scan.h"

namespace {

// What escapedSequence says of bytes that end before they can be told apart.
constexpr size_t undecided = SIZE_MAX;

// How many bytes at `bytes` (`left` of them, at least one) are escaped together: 1 for a
// control byte; 2 for C2 80..C2 9F and 3 for E2 80 A8 or E2 80 A9, the valid UTF-8 of
// U+0080-U+009F, U+2028 and U+2029 (RFC 3629 §3: a continuation byte is 80..BF, and these lead
// bytes take their ranges whole, so each is the whole of a valid sequence); 0 when the first is
// written as it is; `undecided` when the bytes are a proper prefix of such a sequence.
size_t escapedSequence(const unsigned char* bytes, size_t left) {
  if (isControlByte(bytes[0])) return 1;
  if (bytes[0] == 0xC2) {
    if (left < 2) return undecided;
    return bytes[1] >= 0x80 && bytes[1] <= 0x9F ? 2 : 0;
  }
  if (bytes[0] == 0xE2) {
    if (left < 2) return undecided;
    if (bytes[1] != 0x80) return 0;
    if (left < 3) return undecided;
    return bytes[2] == 0xA8 || bytes[2] == 0xA9 ? 3 : 0;
  }
  return 0;
}

// Writes at `out`, or only counts when `out` is null.
struct Sink {
  char* out = nullptr;
  size_t count = 0;
  void plain(const unsigned char* bytes, size_t size) {
    if (out != nullptr && size > 0) {
      std::memcpy(out, bytes, size);
      out += size;
    }
    count += size;
  }
  void escaped(const unsigned char* bytes, size_t size) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < size; ++i) {
      if (out != nullptr) {
        *out++ = '\\';
        *out++ = 'x';
        *out++ = hexDigits[bytes[i] >> 4];
        *out++ = hexDigits[bytes[i] & 0x0F];
      }
      count += 4;
    }
  }
};

void scan(EscapingStream& stream, std::string_view piece, Sink& sink) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
  const size_t size = piece.size();
  if (size == 0) return;  // changes nothing, and its data may be null
  size_t at = 0;
  if (stream.heldSize > 0) {
    // The waiting bytes (C2, E2 or E2 80) and what of the piece can finish their sequence.
    unsigned char joined[3];
    std::memcpy(joined, stream.held, stream.heldSize);
    const size_t taken = std::min(size, sizeof joined - stream.heldSize);
    std::memcpy(joined + stream.heldSize, bytes, taken);
    const size_t length = escapedSequence(joined, stream.heldSize + taken);
    if (length == undecided) {  // the piece was too short to tell: it waits too
      assert(stream.heldSize + taken <= sizeof stream.held);
      std::memcpy(stream.held, joined, stream.heldSize + taken);
      stream.heldSize += taken;
      return;
    }
    if (length == 0) {
      // None of the waiting bytes begins a sequence of its own (E2 80: 80 cannot).
      sink.plain(stream.held, stream.heldSize);
    } else {
      sink.escaped(joined, length);
      at = length - stream.heldSize;
    }
    stream.heldSize = 0;
  }
  size_t plainFrom = at;
  // The scan stops only at the bytes that are escaped or begin a sequence that may be.
  while ((at = findControlOr<0x7F, 0xC2, 0xE2>(piece, at)) < size) {
    const size_t length = escapedSequence(bytes + at, size - at);
    if (length == 0) {
      ++at;
      continue;
    }
    sink.plain(bytes + plainFrom, at - plainFrom);
    if (length == undecided) {
      stream.heldSize = size - at;
      std::memcpy(stream.held, bytes + at, stream.heldSize);
      return;
    }
    sink.escaped(bytes + at, length);
    at += length;
    plainFrom = at;
  }
  sink.plain(bytes + plainFrom, size - plainFrom);
}

}  // namespace

char* EscapingStream::write(char* out, std::string_view piece) {
  Sink sink{.out = out};
  scan(*this, piece, sink);
  return sink.out;
}

char* EscapingStream::finish(char* out) {
  std::memcpy(out, held, heldSize);
  out += heldSize;
  heldSize = 0;
  return out;
}

size_t EscapingStream::count(std::string_view piece) {
  Sink sink;
  scan(*this, piece, sink);
  return sink.count;
}

size_t EscapingStream::countFinish() {
  const size_t count = heldSize;
  heldSize = 0;
  return count;
}

size_t escapedLength(std::string_view text) {
  EscapingStream stream;
  const size_t length = stream.count(text);
  return length + stream.countFinish();
}

char* writeEscapingControlBytes(char* out, std::string_view text) {
  EscapingStream stream;
  return stream.finish(stream.write(out, text));
}

std::string escapeControlBytes(std::string_view text) {
  std::string out(escapedLength(text), '\0');
  [[maybe_unused]] char* end = writeEscapingControlBytes(out.data(), text);
  assert(end == out.data() + out.size());
  return out;
}
