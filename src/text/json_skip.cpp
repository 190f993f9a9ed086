// json_skip.cpp - checks JSON values (RFC 8259) without keeping them.
#include "text/json_skip.h"

#include <cstdio>

#include "text/byte_scan.h"
#include "text/json_escape.h"

namespace {

int byteAt(std::string_view text, size_t pos) {
  return pos < text.size() ? static_cast<unsigned char>(text[pos]) : -1;
}

bool skipDigits(std::string_view text, size_t& pos) {
  const size_t start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  return pos != start;
}

[[gnu::always_inline]] inline JsonFault skipStringAt(std::string_view text, size_t& pos) {
  ++pos;
  for (;;) {
    pos = findControlOr<'"', '\\'>(text, pos);
    if (pos == text.size()) return JsonFault::unendedString;
    if (text[pos] == '"') {
      ++pos;
      return JsonFault::none;
    }
    if (text[pos] != '\\') return JsonFault::controlInString;
    ++pos;
    switch (readJsonEscape(text, pos, nullptr)) {
      case JsonEscapeFault::none:
        break;
      case JsonEscapeFault::badHex:
        return JsonFault::badHexEscape;
      case JsonEscapeFault::badEscape:
        return JsonFault::badEscape;
    }
  }
}

// On a fault, `expected` is the letter the byte at `pos` is not.
JsonFault skipLiteralAt(std::string_view text, size_t& pos, std::string_view literal,
                        char& expected) {
  for (char letter : literal) {
    if (byteAt(text, pos) != static_cast<unsigned char>(letter)) {
      expected = letter;
      return JsonFault::badLiteral;
    }
    ++pos;
  }
  return JsonFault::none;
}

// RFC 8259 §6: number = [ minus ] int [ frac ] [ exp ]. Checked, never converted, so its
// magnitude and precision cannot fail a read.
JsonFault skipNumberAt(std::string_view text, size_t& pos) {
  if (byteAt(text, pos) == '-') ++pos;
  if (byteAt(text, pos) == '0') {
    ++pos;  // int = zero / ( digit1-9 *DIGIT ): no leading zeros
  } else if (!skipDigits(text, pos)) {
    return JsonFault::badNumber;
  }
  if (byteAt(text, pos) == '.') {
    ++pos;
    if (!skipDigits(text, pos)) return JsonFault::badFraction;
  }
  if (const int c = byteAt(text, pos); c == 'e' || c == 'E') {
    ++pos;
    if (const int sign = byteAt(text, pos); sign == '+' || sign == '-') ++pos;
    if (!skipDigits(text, pos)) return JsonFault::badExponent;
  }
  return JsonFault::none;
}

// Inside an object, `pos` is where a member begins: its key and the ':' after it.
[[gnu::always_inline]] inline JsonFault skipMemberKeyAt(std::string_view text, size_t& pos) {
  if (byteAt(text, pos) != '"') return JsonFault::keyExpected;
  if (const JsonFault fault = skipStringAt(text, pos); fault != JsonFault::none) return fault;
  skipJsonWhitespace(text, pos);
  if (byteAt(text, pos) != ':') return JsonFault::colonExpected;
  ++pos;
  skipJsonWhitespace(text, pos);
  return JsonFault::none;
}

// One value at `pos`; on a bad literal, `literal` and `expected` name it.
JsonFault skipValueAt(std::string_view text, size_t& pos, JsonNesting& open,
                      std::string_view& badLiteral, char& expected) {
  open.clear();
  for (;;) {
    // A value is expected at pos (whitespace before it already skipped).
    bool containerOpened = false;
    JsonFault fault = JsonFault::none;
    std::string_view literal;
    switch (const int c = byteAt(text, pos)) {
      case '{':
      case '[': {
        const bool isObject = c == '{';
        ++pos;
        skipJsonWhitespace(text, pos);
        if (byteAt(text, pos) == (isObject ? '}' : ']')) {
          ++pos;  // empty
        } else {
          open.push(isObject);
          if (isObject) fault = skipMemberKeyAt(text, pos);
          containerOpened = true;
        }
        break;
      }
      case '"':
        fault = skipStringAt(text, pos);
        break;
      case 't':
        literal = "true";
        fault = skipLiteralAt(text, pos, literal, expected);
        break;
      case 'f':
        literal = "false";
        fault = skipLiteralAt(text, pos, literal, expected);
        break;
      case 'n':
        literal = "null";
        fault = skipLiteralAt(text, pos, literal, expected);
        break;
      default:
        if (c != '-' && (c < '0' || c > '9')) return JsonFault::valueExpected;
        fault = skipNumberAt(text, pos);
    }
    if (fault != JsonFault::none) {
      if (fault == JsonFault::badLiteral) badLiteral = literal;
      return fault;
    }
    if (containerOpened) continue;
    // A value ended: close every container that ends with it, up to the next sibling.
    for (;;) {
      if (open.empty()) return JsonFault::none;
      skipJsonWhitespace(text, pos);
      const int c = byteAt(text, pos);
      if (c == ',') {
        ++pos;
        skipJsonWhitespace(text, pos);
        if (open.topIsObject()) {
          if (const JsonFault keyFault = skipMemberKeyAt(text, pos); keyFault != JsonFault::none) {
            return keyFault;
          }
        }
        break;
      }
      if (open.topIsObject() ? c == '}' : c == ']') {
        ++pos;
        open.pop();
        continue;
      }
      return open.topIsObject() ? JsonFault::afterMember : JsonFault::afterElement;
    }
  }
}

}  // namespace

void appendFaultByte(std::string& out, unsigned char c) {
  if (c >= 0x20 && c < 0x7F) {
    out += "character '";
    out += static_cast<char>(c);
    out += '\'';
  } else {
    char hex[16];
    std::snprintf(hex, sizeof hex, "byte 0x%02X", c);
    out += hex;
  }
}

JsonFault JsonSkipper::skipString(size_t& pos) { return skipStringAt(text_, pos); }

JsonFault JsonSkipper::skipLiteral(size_t& pos, std::string_view literal) {
  const JsonFault fault = skipLiteralAt(text_, pos, literal, expectedLetter_);
  if (fault != JsonFault::none) literal_ = literal;
  return fault;
}

JsonFault JsonSkipper::skipValue(size_t& at) {
  // The text and the place in locals: `at` may be any caller's member, which the compiler
  // would otherwise store and load again around every byte.
  const std::string_view text = text_;
  size_t pos = at;
  const JsonFault fault = skipValueAt(text, pos, nesting_, literal_, expectedLetter_);
  at = pos;
  return fault;
}
