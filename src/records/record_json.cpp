// record_json.cpp - the JSON reader's strings, its values read or skipped, and its fault texts.
#include "records/record_json.h"

#include "text/json_escape.h"

bool JsonReader::fail(std::string_view what) {
  if (!error_) {
    error_.text = "not valid JSON: ";
    // At the end of the text `what` is dropped, so callers that can only fail there pass "".
    error_.text += pos_ >= text_.size() ? "unexpected end of text" : what;
    error_.text += " at offset " + std::to_string(pos_);
  }
  return false;
}

bool JsonReader::unexpected() {
  if (pos_ >= text_.size()) return fail("");
  std::string what = "unexpected ";
  appendFaultByte(what, static_cast<unsigned char>(text_[pos_]));
  return fail(what);
}

// Each call overwrites the whole slot, so the last of repeated keys wins: after "a.jar" and then
// 3, `present` is true, `name` is empty and `offset` is at the 3.
bool JsonReader::readNameSlot(NameSlot& slot) {
  slot.present = true;
  slot.offset = pos_;
  slot.name.reset();
  if (peek() != '"') return skipValue();
  RecordName name;
  name.begin = pos_;
  if (!readString(&name.name)) return false;
  // The span takes in both quotes: "a.jar" opening at offset 10 gives begin 10 and end 17.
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
  // Strings keep their quotes and escapes here, so 1 and "1" stay different.
  raw.assign(text_.substr(begin, pos_ - begin));
  return true;
}

bool JsonReader::readIsTrue(bool& is) {
  is = peek() == 't';
  // The first byte is enough, since a misspelt literal such as "tru" fails here; `is` counts only
  // when this returns true.
  return skipValue();
}

bool JsonReader::skipValue() {
  switch (skipper_.skipValue(pos_)) {
    case JsonFault::none:
      return true;
    case JsonFault::unendedString:
      return fail("");
    case JsonFault::controlInString:
      return fail("control character in string");
    case JsonFault::badEscape:
      return fail("bad escape in string");
    case JsonFault::badHexEscape:
      return fail("bad \\u escape");
    default:
      return unexpected();  // the byte the grammar has no place for, or the text's end
  }
}

bool JsonReader::readString(std::string* out) {
  ++pos_;
  for (;;) {
    const size_t start = pos_;
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and be
    // taken for control characters.
    while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\\' &&
           static_cast<unsigned char>(text_[pos_]) >= 0x20) {
      ++pos_;
    }
    // Plain runs are appended whole between escapes; after a failure `out` may hold the part read
    // so far.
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
