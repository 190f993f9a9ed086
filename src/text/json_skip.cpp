// json_skip.cpp - checks JSON values (RFC 8259) without keeping them.
#include "text/json_skip.h"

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

}  // namespace

JsonFault JsonSkipper::skipString(size_t& pos) {
  ++pos;
  for (;;) {
    pos = findControlOr<'"', '\\'>(text_, pos);
    if (pos == text_.size()) return JsonFault::unendedString;
    if (text_[pos] == '"') {
      ++pos;
      return JsonFault::none;
    }
    if (text_[pos] != '\\') return JsonFault::controlInString;
    ++pos;
    switch (readJsonEscape(text_, pos, nullptr)) {
      case JsonEscapeFault::none:
        break;
      case JsonEscapeFault::badHex:
        return JsonFault::badHexEscape;
      case JsonEscapeFault::badEscape:
        return JsonFault::badEscape;
    }
  }
}

JsonFault JsonSkipper::skipLiteral(size_t& pos, std::string_view literal) {
  for (char expected : literal) {
    if (byteAt(text_, pos) != static_cast<unsigned char>(expected)) {
      literal_ = literal;
      expectedLetter_ = expected;
      return JsonFault::badLiteral;
    }
    ++pos;
  }
  return JsonFault::none;
}

// RFC 8259 §6: number = [ minus ] int [ frac ] [ exp ]. Checked, never converted, so its
// magnitude and precision cannot fail a read.
JsonFault JsonSkipper::skipNumber(size_t& pos) {
  if (byteAt(text_, pos) == '-') ++pos;
  if (byteAt(text_, pos) == '0') {
    ++pos;  // int = zero / ( digit1-9 *DIGIT ): no leading zeros
  } else if (!skipDigits(text_, pos)) {
    return JsonFault::badNumber;
  }
  if (byteAt(text_, pos) == '.') {
    ++pos;
    if (!skipDigits(text_, pos)) return JsonFault::badFraction;
  }
  if (const int c = byteAt(text_, pos); c == 'e' || c == 'E') {
    ++pos;
    if (const int sign = byteAt(text_, pos); sign == '+' || sign == '-') ++pos;
    if (!skipDigits(text_, pos)) return JsonFault::badExponent;
  }
  return JsonFault::none;
}

// Inside an object, `pos` is where a member begins: its key and the ':' after it.
JsonFault JsonSkipper::skipMemberKey(size_t& pos) {
  if (byteAt(text_, pos) != '"') return JsonFault::keyExpected;
  if (const JsonFault fault = skipString(pos); fault != JsonFault::none) return fault;
  skipJsonWhitespace(text_, pos);
  if (byteAt(text_, pos) != ':') return JsonFault::colonExpected;
  ++pos;
  skipJsonWhitespace(text_, pos);
  return JsonFault::none;
}

JsonFault JsonSkipper::skipValue(size_t& pos) {
  JsonNesting& open = nesting_;
  open.clear();
  for (;;) {
    // A value is expected at pos (whitespace before it already skipped).
    bool containerOpened = false;
    JsonFault fault = JsonFault::none;
    switch (const int c = byteAt(text_, pos)) {
      case '{':
      case '[': {
        const bool isObject = c == '{';
        ++pos;
        skipJsonWhitespace(text_, pos);
        if (byteAt(text_, pos) == (isObject ? '}' : ']')) {
          ++pos;  // empty
        } else {
          open.push(isObject);
          if (isObject) fault = skipMemberKey(pos);
          containerOpened = true;
        }
        break;
      }
      case '"':
        fault = skipString(pos);
        break;
      case 't':
        fault = skipLiteral(pos, "true");
        break;
      case 'f':
        fault = skipLiteral(pos, "false");
        break;
      case 'n':
        fault = skipLiteral(pos, "null");
        break;
      default:
        if (c != '-' && (c < '0' || c > '9')) return JsonFault::valueExpected;
        fault = skipNumber(pos);
    }
    if (fault != JsonFault::none) return fault;
    if (containerOpened) continue;
    // A value ended: close every container that ends with it, up to the next sibling.
    for (;;) {
      if (open.empty()) return JsonFault::none;
      skipJsonWhitespace(text_, pos);
      const int c = byteAt(text_, pos);
      if (c == ',') {
        ++pos;
        skipJsonWhitespace(text_, pos);
        if (open.topIsObject()) {
          if (const JsonFault keyFault = skipMemberKey(pos); keyFault != JsonFault::none) {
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
