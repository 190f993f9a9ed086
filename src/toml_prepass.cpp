// toml_prepass.cpp - rewrites "\e" inside basic strings and counts dotted key parts, tracking
// comments, literal strings, escaped backslashes and quote runs without parsing.
#include "toml_prepass.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// toml++ 3.3 is strict TOML 1.0, where "\e" is no escape; TOML 1.1 adds it as U+001B in basic
// strings. Its other 1.1 forms ("\xHH", line breaks in inline tables, times without seconds)
// are not wanted, so rather than switching them all on we spell "\e" the 1.0 way, "\u001B",
// which decodes to the same character. The scanner only has to know where basic strings are:
// comments and literal strings take a backslash as itself (TOML 1.0 "Comment", "String").

enum class Lexeme { outside, comment, basic, multiLineBasic, literal, multiLineLiteral };

class EscapeScanner {
 public:
  explicit EscapeScanner(std::string_view text) : text_(text) {}

  EscapeRewrite run() {
    // The scan can only find something in a text that holds a "\e" or enough dots for a key
    // of too many parts; most hold neither, and two passes over plain bytes cost far less.
    if (text_.find("\\e") == std::string_view::npos && !holdsDots(maxTomlKeyParts)) {
      return std::move(out_);
    }
    // toml++ skips a leading UTF-8 byte-order mark without counting it as a column.
    if (text_.starts_with("\xEF\xBB\xBF")) position_ = 3;
    while (position_ < text_.size() && !out_.tooManyKeyParts) step();
    if (!out_.expansions.empty()) out_.text.append(text_.substr(copied_));
    return std::move(out_);
  }

 private:
  // Whether the text holds at least `count` dots.
  bool holdsDots(size_t count) const {
    const char* at = text_.data();
    const char* end = at + text_.size();
    for (size_t found = 0; found < count; ++found, ++at) {
      at = static_cast<const char*>(std::memchr(at, '.', static_cast<size_t>(end - at)));
      if (at == nullptr) return false;
    }
    return true;
  }

  void step() {
    char c = text_[position_];
    switch (lexeme_) {
      case Lexeme::outside:
        countKeyParts(c);
        if (c == '#') {
          lexeme_ = Lexeme::comment;
        } else if (c == '"' || c == '\'') {
          bool triple = text_.substr(position_, 3) == (c == '"' ? "\"\"\"" : "'''");
          lexeme_ = c == '"' ? (triple ? Lexeme::multiLineBasic : Lexeme::basic)
                             : (triple ? Lexeme::multiLineLiteral : Lexeme::literal);
          if (triple) advance(2);
        }
        advance(1);
        return;
      case Lexeme::comment:
        if (c == '\n') lexeme_ = Lexeme::outside;
        advance(1);
        return;
      case Lexeme::basic:
      case Lexeme::multiLineBasic:
        if (c == '\\') {
          if (position_ + 1 < text_.size() && text_[position_ + 1] == 'e') {
            expand();
            return;
          }
          // TOML 1.0 "String": the backslash escapes the next character, so "\\e" is an
          // escaped backslash and a letter, and "\"" does not end the string. A line feed
          // after it (a line-ending backslash) is left to the loop, to count the line.
          advance(1);
          if (position_ < text_.size() && text_[position_] != '\n') advance(1);
          return;
        }
        endString('"', lexeme_ == Lexeme::multiLineBasic);
        return;
      case Lexeme::literal:
      case Lexeme::multiLineLiteral:
        endString('\'', lexeme_ == Lexeme::multiLineLiteral);
        return;
    }
  }

  // TOML 1.0 "Keys": a dotted key is bare or quoted keys joined by dots, with blanks around
  // them. Outside strings, a run of more than one dot between such parts is found only in
  // keys and headers (a float or a time has one dot), so counting the run needs no parser.
  void countKeyParts(char c) {
    bool bareKey = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-';
    if (c == '.') {
      if (++dots_ >= maxTomlKeyParts) out_.tooManyKeyParts = TomlPosition{line_, column_};
    } else if (!bareKey && c != ' ' && c != '\t' && c != '"' && c != '\'') {
      dots_ = 0;  // a quoted part leaves the scan outside with the run still going
    }
  }

  // Handles the character at the current place inside a string whose delimiter is `quote`.
  void endString(char quote, bool multiLine) {
    char c = text_[position_];
    if (!multiLine) {
      // A single-line string ends at its quote; a raw line feed in it is an error that
      // toml++ reports, and the scan goes on outside to stay in step with the lines.
      if (c == quote || c == '\n') lexeme_ = Lexeme::outside;
      advance(1);
      return;
    }
    if (c != quote) {
      advance(1);
      return;
    }
    // TOML 1.0 "String": up to two quotes may sit right before the closing three, so a run
    // of three or more quotes ends the string at the run's end.
    size_t run = 0;
    while (position_ + run < text_.size() && text_[position_ + run] == quote) ++run;
    if (run >= 3) lexeme_ = Lexeme::outside;
    advance(run);
  }

  void expand() {
    out_.text.append(text_.substr(copied_, position_ - copied_));
    out_.text.append("\\u001B");
    out_.expansions.push_back({line_, column_ + shift_});
    shift_ += 4;
    position_ += 2;
    column_ += 2;
    copied_ = position_;
  }

  void advance(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      unsigned char c = static_cast<unsigned char>(text_[position_++]);
      if (c == '\n') {
        ++line_;
        column_ = 1;
        shift_ = 0;
      } else if ((c & 0xC0) != 0x80) {  // a continuation byte is part of the previous column
        ++column_;
      }
    }
  }

  std::string_view text_;
  EscapeRewrite out_;
  Lexeme lexeme_ = Lexeme::outside;
  size_t position_ = 0;
  size_t copied_ = 0;
  uint32_t line_ = 1;
  uint32_t column_ = 1;
  uint32_t shift_ = 0;  // columns added to the current line by its expansions so far
  size_t dots_ = 0;     // dots in the current run of key parts
};

}  // namespace

EscapeRewrite rewriteEscapeE(std::string_view text) { return EscapeScanner(text).run(); }

TomlPosition originalPosition(const EscapeRewrite& rewrite, TomlPosition position) {
  auto expansion = std::lower_bound(
      rewrite.expansions.begin(), rewrite.expansions.end(), TomlPosition{position.line, 0},
      [](const TomlPosition& a, const TomlPosition& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
      });
  uint32_t shift = 0;  // columns the expansions before `position` on its line added
  for (; expansion != rewrite.expansions.end() && expansion->line == position.line; ++expansion) {
    if (position.column < expansion->column) break;
    uint32_t backslash = expansion->column - shift;
    if (position.column <= expansion->column + 5) {
      return {position.line, backslash + std::min(position.column - expansion->column, 1u)};
    }
    shift += 4;
  }
  return {position.line, position.column - shift};
}

size_t tomlNodeBound(std::string_view text) {
  size_t places = 1;
  for (char c : text) places += c == '=' || c == ',' || c == '[' || c == '.';
  return places;
}
