// record_json.h - a strict JSON reader for the launchers' records, that gives each naming
// string's place in the text.
// The launchers' JSON records are read by a small strict RFC 8259 reader of its own rather than by
// the descriptor decoder of json_decoder.cpp: that one binds fields under case folding, lets null
// leave a field as it was and replaces bytes that are not UTF-8, and its string scanning is tuned
// for the descriptors it reads in every jar. A record needs keys matched exactly, the byte span of
// each naming string, and the last of repeated keys taking its whole value; sharing one reader
// would put those cases on the decoder's hot path for a file that is read once per run. What is
// valid JSON is one rule for both: a value neither keeps goes through text/json_skip.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/record_name.h"
#include "text/json_skip.h"

// A string member where a name may stand, by the last of its key: absent, a string (its
// token), or another value (where it begins, for the error).
struct NameSlot {
  bool present = false;
  std::optional<RecordName> name;
  size_t offset = 0;
};

// A strict RFC 8259 reader over text already known to be UTF-8. Object members and array
// elements are handed to callbacks that read their values; a value nobody reads is checked by
// skipValue, through the grammar check the descriptor decoder shares (text/json_skip.h).
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text), skipper_(text) {}

  Error& error() { return error_; }
  size_t pos() const { return pos_; }
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }

  void skipWhitespace() { skipJsonWhitespace(text_, pos_); }

  // Records "not valid JSON: WHAT at offset N" (the first fault only) and returns false.
  bool fail(std::string_view what);
  // Fails naming the character or byte at pos_.
  bool unexpected();

  // The whole text is one value, read by `read`, with only whitespace around it, after a UTF-8
  // byte order mark where there is one: RFC 8259 §8.1 lets a reader ignore it, and the
  // launchers' readers do (Gson skips it in instance.json that Notepad saved).
  template <typename Read>
  bool readDocument(Read&& read) {
    if (pos_ == 0 && text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    skipWhitespace();
    if (!read()) return false;
    skipWhitespace();
    return pos_ == text_.size() || unexpected();
  }

  // pos_ is at a value. Reads it as a string into `slot`, or skips it and marks the slot.
  bool readNameSlot(NameSlot& slot);

  // pos_ is at a value: whether it is the string `expected`; the value is read either way.
  bool readIsString(std::string_view expected, bool& is);

  // pos_ is at a value: its text as written, for a value compared as it stands (an id).
  bool readRaw(std::string& raw);

  // pos_ is at a value: whether it is the literal true.
  bool readIsTrue(bool& is);

  // pos_ is at a value. An object's members go to `member(key)`, which reads the value at
  // pos_; any other value is skipped.
  template <typename Member>
  bool readObject(Member&& member) {
    if (peek() != '{') return skipValue();
    ++pos_;
    skipWhitespace();
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    std::string key;
    for (;;) {
      if (peek() != '"') return unexpected();
      key.clear();
      if (!readString(&key)) return false;
      skipWhitespace();
      if (peek() != ':') return unexpected();
      ++pos_;
      skipWhitespace();
      if (!member(key)) return false;
      skipWhitespace();
      if (peek() == ',') {
        ++pos_;
        skipWhitespace();
      } else if (peek() == '}') {
        ++pos_;
        return true;
      } else {
        return unexpected();
      }
    }
  }

  // pos_ is at a value. An array's elements go to `element(index)`, which reads the value at
  // pos_; any other value is skipped.
  template <typename Element>
  bool readArray(Element&& element) {
    if (peek() != '[') return skipValue();
    ++pos_;
    skipWhitespace();
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    for (size_t index = 0;; ++index) {
      if (!element(index)) return false;
      skipWhitespace();
      if (peek() == ',') {
        ++pos_;
        skipWhitespace();
      } else if (peek() == ']') {
        ++pos_;
        return true;
      } else {
        return unexpected();
      }
    }
  }

  // Checks one value of any type and depth without keeping it.
  bool skipValue();

 private:
  // pos_ is at the opening '"'. Appends the value to `out` unless it is nullptr. RFC 8259 §7:
  // the escapes are \" \\ \/ \b \f \n \r \t and \uXXXX; a character outside the BMP is a
  // surrogate pair of escapes, and a lone surrogate, which names no character, becomes U+FFFD.
  bool readString(std::string* out);

  std::string_view text_;
  size_t pos_ = 0;
  Error error_;
  JsonSkipper skipper_;
};
