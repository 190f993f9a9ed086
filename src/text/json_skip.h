// json_skip.h - one JSON value (RFC 8259) checked without keeping it: the grammar that the
// descriptor decoder and the launchers' records reader share, each wording its faults.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where a text breaks the grammar: what the skipper looked for at the byte it stopped at (or
// the end of the text).
enum class JsonFault : uint8_t {
  none,
  valueExpected,    // no value begins there
  keyExpected,      // an object's member does not begin with a string
  colonExpected,    // no ':' after a member's key
  afterMember,      // neither ',' nor '}' after a member's value
  afterElement,     // neither ',' nor ']' after an array's element
  unendedString,    // the text ends inside a string
  controlInString,  // RFC 8259 §7: a control character must be escaped
  badEscape,        // a backslash before none of the escapes
  badHexEscape,     // a "\u" without four hexadecimal digits
  badLiteral,       // true, false or null misspelt: JsonSkipper::literal() names which
  badNumber,        // no digit where the integer part needs one
  badFraction,      // no digit after the decimal point
  badExponent,      // no digit in the exponent
};

// Appends the byte a reader stopped at as the error texts name it: "character 'x'" for
// printable ASCII, else "byte 0xNN".
void appendFaultByte(std::string& out, unsigned char c);

// RFC 8259 §2: insignificant whitespace is space, tab, line feed and carriage return.
inline constexpr std::array<bool, 256> jsonWhitespace = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {' ', '\t', '\n', '\r'}) table[c] = true;
  return table;
}();

// Moves `pos` past the whitespace there.
inline void skipJsonWhitespace(std::string_view text, size_t& pos) {
  while (pos < text.size() && jsonWhitespace[static_cast<unsigned char>(text[pos])]) ++pos;
}

// The arrays and objects that a skipped value is inside, one bit each (set: object). Memory
// grows with the depth, and every level costs at least one byte of input.
class JsonNesting {
 public:
  bool empty() const { return depth_ == 0; }
  void clear() { depth_ = 0; }
  void push(bool isObject) {
    const size_t word = depth_ / 64;
    const uint64_t bit = uint64_t{1} << (depth_ % 64);
    if (word >= inlineWords_.size() && word - inlineWords_.size() == moreWords_.size()) {
      moreWords_.push_back(0);
    }
    uint64_t& w = wordAt(word);
    w = isObject ? (w | bit) : (w & ~bit);
    ++depth_;
  }
  void pop() {
    assert(depth_ > 0);
    --depth_;
  }
  bool topIsObject() {
    assert(depth_ > 0);
    const size_t i = depth_ - 1;
    return (wordAt(i / 64) >> (i % 64)) & 1;
  }

 private:
  uint64_t& wordAt(size_t word) {
    return word < inlineWords_.size() ? inlineWords_[word] : moreWords_[word - inlineWords_.size()];
  }
  std::array<uint64_t, 4> inlineWords_{};  // the first 256 levels, without an allocation
  std::vector<uint64_t> moreWords_;
  size_t depth_ = 0;
};

// Checks values of a text without keeping them. Iterative with a stack of its own, so no
// nesting can exhaust the call stack; time is linear in the value's length. Each call returns
// JsonFault::none with `pos` past what it checked, or the fault with `pos` at the byte where it
// was met (the text's size at its end).
class JsonSkipper {
 public:
  explicit JsonSkipper(std::string_view text) : text_(text) {}

  // `pos` is at a value (whitespace before it skipped): one value of any type and depth.
  JsonFault skipValue(size_t& pos);
  // `pos` is at the opening '"': a string, its escapes checked. Bytes that are not UTF-8 do not
  // matter here (a reader that keeps the value replaces them, never rejects them).
  JsonFault skipString(size_t& pos);
  // `pos` is at the first letter of where `literal` (true, false or null) should stand.
  JsonFault skipLiteral(size_t& pos, std::string_view literal);

  // After JsonFault::badLiteral: the literal, and its letter that the byte at fault is not.
  std::string_view literal() const { return literal_; }
  char expectedLetter() const { return expectedLetter_; }

 private:
  std::string_view text_;
  std::string_view literal_;
  char expectedLetter_ = 0;
  JsonNesting nesting_;
};
