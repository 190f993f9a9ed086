// record_json.cpp - the JSON reader's scanning of values, strings and numbers.
#include "records/record_json.h"

#include <cstdio>
#include <vector>

#include "text/json_escape.h"

bool JsonReader::fail(std::string_view what) {
  if (!error_) {
    error_.text = "not valid JSON: ";
    error_.text += pos_ >= text_.size() ? "unexpected end of text" : what;
    error_.text += " at offset " + std::to_string(pos_);
  }
  return false;
}

bool JsonReader::unexpected() {
  if (pos_ >= text_.size()) return fail("");
  std::string what = "unexpected ";
  auto c = static_cast<unsigned char>(text_[pos_]);
  if (c >= 0x20 && c < 0x7F) {
    what += "character '";
    what += static_cast<char>(c);
    what += '\'';
  } else {
    char hex[16];
    std::snprintf(hex, sizeof hex, "byte 0x%02X", c);
    what += hex;
  }
  return fail(what);
}

bool JsonReader::readNameSlot(NameSlot& slot) {
  slot.present = true;
  slot.offset = pos_;
  slot.name.reset();
  if (peek() != '"') return skipValue();
  RecordName name;
  name.begin = pos_;
  if (!readString(&name.name)) return false;
  name.end = pos_;
  slot.name = std::move(name);
  return true;
}

bool JsonReader::readIsString(std::string_view expected, bool& is) {
  is = false;
  if (peek() != '"') return skipValue();
  std::string value;
  if (!readString(&value)) return false;
  is = value == expected;
  return true;
}

bool JsonReader::readRaw(std::string& raw) {
  const size_t begin = pos_;
  if (!skipValue()) return false;
  raw.assign(text_.substr(begin, pos_ - begin));
  return true;
}

bool JsonReader::readIsTrue(bool& is) {
  is = peek() == 't';
  return skipValue();
}

bool JsonReader::skipValue() {
  std::vector<bool> open;  // the containers we are in; true: an object
  for (;;) {
    bool opened = false;
    switch (peek()) {
      case '{':
      case '[': {
        const bool isObject = peek() == '{';
        ++pos_;
        skipWhitespace();
        if (peek() == (isObject ? '}' : ']')) {
          ++pos_;
        } else {
          open.push_back(isObject);
          if (isObject && !skipMemberKey()) return false;
          opened = true;
        }
        break;
      }
      case '"':
        if (!readString(nullptr)) return false;
        break;
      case 't':
        if (!skipLiteral("true")) return false;
        break;
      case 'f':
        if (!skipLiteral("false")) return false;
        break;
      case 'n':
        if (!skipLiteral("null")) return false;
        break;
      default:
        if (!skipNumber()) return false;
    }
    if (opened) continue;
    for (;;) {
      if (open.empty()) return true;
      skipWhitespace();
      if (peek() == ',') {
        ++pos_;
        skipWhitespace();
        if (open.back() && !skipMemberKey()) return false;
        break;
      }
      if (peek() != (open.back() ? '}' : ']')) return unexpected();
      ++pos_;
      open.pop_back();
    }
  }
}

bool JsonReader::skipMemberKey() {
  if (peek() != '"') return unexpected();
  if (!readString(nullptr)) return false;
  skipWhitespace();
  if (peek() != ':') return unexpected();
  ++pos_;
  skipWhitespace();
  return true;
}

bool JsonReader::skipLiteral(std::string_view literal) {
  for (char c : literal) {
    if (peek() != static_cast<unsigned char>(c)) return unexpected();
    ++pos_;
  }
  return true;
}

bool JsonReader::skipDigits() {
  const size_t start = pos_;
  while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
  return pos_ != start;
}

bool JsonReader::skipNumber() {
  if (peek() == '-') ++pos_;
  if (peek() == '0') {
    ++pos_;
  } else if (!skipDigits()) {
    return unexpected();
  }
  if (peek() == '.') {
    ++pos_;
    if (!skipDigits()) return unexpected();
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    if (!skipDigits()) return unexpected();
  }
  return true;
}

bool JsonReader::readString(std::string* out) {
  ++pos_;
  for (;;) {
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\\' &&
           static_cast<unsigned char>(text_[pos_]) >= 0x20) {
      ++pos_;
    }
    if (out != nullptr) out->append(text_.data() + start, pos_ - start);
    if (pos_ >= text_.size()) return fail("");
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c != '\\') return fail("control character in string");
    ++pos_;
    switch (readJsonEscape(text_, pos_, out)) {
      case JsonEscapeFault::none:
        break;
      case JsonEscapeFault::badHex:
        return fail("bad \\u escape");
      case JsonEscapeFault::badEscape:
        return fail("bad escape in string");
    }
  }
}
