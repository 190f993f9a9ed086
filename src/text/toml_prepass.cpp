// toml_prepass.cpp - finds "\e" inside basic strings and counts dotted key parts, tracking
// comments, literal strings, escaped backslashes and quote runs without parsing.
#include "text/toml_prepass.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// toml++ 3.3 is strict TOML 1.0, where "\e" is no escape; TOML 1.1 adds it as U+001B in basic
// strings. Its other 1.1 forms ("\xHH", line breaks in inline tables, times without seconds)
// are not wanted, so rather than switching them all on we spell "\e" the 1.0 way, "\u001B",
// which decodes to the same character. The scanner only has to know where basic strings are:
// comments and literal strings take a backslash as itself (TOML 1.0 "Comment", "String").

enum class Lexeme { outside, comment, basic, multiLineBasic, literal, multiLineLiteral };

// "\e" the TOML 1.0 way.
constexpr std::string_view rewrittenEscape = "\\u001B";

// Walks a text one lexeme at a time, telling each "\e" to rewrite and where its "\u001B"
// stands in the rewritten text.
class EscapeScanner {
 public:
  explicit EscapeScanner(std::string_view text) : text_(text) {
    // toml++ skips a leading UTF-8 byte-order mark without counting it as a column.
    if (text_.starts_with("\xEF\xBB\xBF")) position_ = 3;
  }

  bool atEnd() const { return position_ >= text_.size(); }
  size_t offset() const { return position_; }
  uint32_t line() const { return line_; }
  // The backslash of the last "\e" step() took, in the rewritten text's places.
  const TomlPosition& expansionPlace() const { return expansion_; }
  const std::optional<TomlPosition>& tooManyKeyParts() const { return tooManyKeyParts_; }

  // Takes the next lexeme's bytes; returns whether they were a "\e" to rewrite.
  bool step() {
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
        return false;
      case Lexeme::comment:
        if (c == '\n') lexeme_ = Lexeme::outside;
        advance(1);
        return false;
      case Lexeme::basic:
      case Lexeme::multiLineBasic:
        if (c == '\\') {
          if (position_ + 1 < text_.size() && text_[position_ + 1] == 'e') {
            expand();
            return true;
          }
          // TOML 1.0 "String": the backslash escapes the next character, so "\\e" is an
          // escaped backslash and a letter, and "\"" does not end the string. A line feed
          // after it (a line-ending backslash) is left to the loop, to count the line.
          advance(1);
          if (position_ < text_.size() && text_[position_] != '\n') advance(1);
          return false;
        }
        endString('"', lexeme_ == Lexeme::multiLineBasic);
        return false;
      case Lexeme::literal:
      case Lexeme::multiLineLiteral:
        endString('\'', lexeme_ == Lexeme::multiLineLiteral);
        return false;
    }
    return false;
  }

 private:
  // TOML 1.0 "Keys": a dotted key is bare or quoted keys joined by dots, with blanks around
  // them. Outside strings, a run of more than one dot between such parts is found only in
  // keys and headers (a float or a time has one dot), so counting the run needs no parser.
  void countKeyParts(char c) {
    bool bareKey = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-';
    if (c == '.') {
      if (++dots_ >= maxTomlKeyParts) tooManyKeyParts_ = TomlPosition{line_, column_};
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
    expansion_ = {line_, column_ + shift_};
    shift_ += static_cast<uint32_t>(rewrittenEscape.size()) - 2;
    position_ += 2;
    column_ += 2;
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
  Lexeme lexeme_ = Lexeme::outside;
  size_t position_ = 0;
  uint32_t line_ = 1;
  uint32_t column_ = 1;
  uint32_t shift_ = 0;  // columns added to the current line by its expansions so far
  size_t dots_ = 0;     // dots in the current run of key parts
  TomlPosition expansion_;
  std::optional<TomlPosition> tooManyKeyParts_;
};

// Whether `text` holds at least `count` dots.
bool holdsDots(std::string_view text, size_t count) {
  const char* at = text.data();
  const char* end = at + text.size();
  for (size_t found = 0; found < count; ++found, ++at) {
    at = static_cast<const char*>(std::memchr(at, '.', static_cast<size_t>(end - at)));
    if (at == nullptr) return false;
  }
  return true;
}

}  // namespace

TomlPrepass prepassToml(std::string_view text) {
  TomlPrepass found;
  // The scan can only find something in a text that holds a "\e" or enough dots for a key of
  // too many parts; most hold neither, and two passes over plain bytes cost far less.
  if (text.find("\\e") == std::string_view::npos && !holdsDots(text, maxTomlKeyParts)) {
    return found;
  }
  EscapeScanner scanner(text);
  while (!scanner.atEnd() && !scanner.tooManyKeyParts()) found.escapes += scanner.step();
  found.tooManyKeyParts = scanner.tooManyKeyParts();
  return found;
}

// Gives out the rewritten text in pieces: the scanned bytes as they are up to the next "\e",
// then its "\u001B", and so on.
class EscapeRewriteStream::Buffer : public std::streambuf {
 public:
  Buffer(std::string_view text, std::istream& stream)
      : text_(text), stream_(stream), scanner_(text) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    pieceStart_ += static_cast<size_t>(egptr() - eback());
    const size_t filled = fill(piece_.data(), piece_.size());
    setg(piece_.data(), piece_.data(), piece_.data() + filled);
    return filled == 0 ? traits_type::eof() : traits_type::to_int_type(piece_[0]);
  }

  // toml++ reads a string_view to its end and then sees the end at once; a stream shows it
  // only to the read after, which would place an error at a UTF-8 sequence cut off by the
  // end one column later.
  std::streamsize xsgetn(char* out, std::streamsize count) override {
    const std::streamsize got = std::streambuf::xsgetn(out, count);
    if (gptr() == egptr() && exhausted()) stream_.setstate(std::ios_base::eofbit);
    return got;
  }

  // toml++ asks where the stream stands before it looks for a byte-order mark, and goes back
  // there when it finds none: a place within the current piece.
  pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                   std::ios_base::openmode which) override {
    if (from == std::ios_base::beg) return seekpos(pos_type(offset), which);
    if (from != std::ios_base::cur || offset != 0) return pos_type(off_type(-1));
    return pos_type(static_cast<off_type>(pieceStart_ + static_cast<size_t>(gptr() - eback())));
  }

  pos_type seekpos(pos_type position, std::ios_base::openmode) override {
    const off_type at = off_type(position) - static_cast<off_type>(pieceStart_);
    if (at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return position;
  }

 private:
  bool exhausted() const { return copied_ == plainEnd_ && expansionLeft_ == 0 && scanner_.atEnd(); }

  size_t fill(char* out, size_t room) {
    size_t filled = 0;
    while (filled < room) {
      if (copied_ < plainEnd_) {
        const size_t count = std::min(room - filled, plainEnd_ - copied_);
        std::memcpy(out + filled, text_.data() + copied_, count);
        copied_ += count;
        filled += count;
      } else if (expansionLeft_ > 0) {
        const size_t count = std::min(room - filled, expansionLeft_);
        std::memcpy(out + filled,
                    rewrittenEscape.data() + (rewrittenEscape.size() - expansionLeft_), count);
        expansionLeft_ -= count;
        filled += count;
        if (expansionLeft_ == 0) plainEnd_ = copied_ += 2;  // past the "\e" it stands for
      } else if (!scanAhead()) {
        break;
      }
    }
    return filled;
  }

  // Scans up to the next "\e" or about a piece's worth of bytes; returns false at the end.
  bool scanAhead() {
    bool escape = false;
    size_t escapeAt = 0;
    while (!escape && !scanner_.atEnd() && scanner_.offset() - copied_ < piece_.size()) {
      escapeAt = scanner_.offset();
      escape = scanner_.step();
    }
    plainEnd_ = escape ? escapeAt : scanner_.offset();
    if (escape) expansionLeft_ = rewrittenEscape.size();
    return escape || plainEnd_ > copied_;
  }

  std::string_view text_;
  std::istream& stream_;
  EscapeScanner scanner_;
  size_t copied_ = 0;         // the text's bytes given out, or replaced by their "\u001B"
  size_t plainEnd_ = 0;       // the end of the scanned bytes to give out as they are
  size_t expansionLeft_ = 0;  // the bytes of a "\u001B" still to give out
  size_t pieceStart_ = 0;     // the place of the current piece in the rewritten text
  std::array<char, 4096> piece_{};
};

EscapeRewriteStream::EscapeRewriteStream(std::string_view text)
    : std::istream(nullptr), buffer_(std::make_unique<Buffer>(text, *this)) {
  rdbuf(buffer_.get());
}

EscapeRewriteStream::~EscapeRewriteStream() = default;

TomlPosition originalPosition(std::string_view text, TomlPosition position) {
  EscapeScanner scanner(text);
  uint32_t shift = 0;  // columns the expansions before `position` on its line added
  while (!scanner.atEnd() && scanner.line() <= position.line) {
    if (!scanner.step() || scanner.expansionPlace().line != position.line) continue;
    const TomlPosition& expansion = scanner.expansionPlace();
    if (position.column < expansion.column) break;
    const uint32_t backslash = expansion.column - shift;
    if (position.column <= expansion.column + 5) {
      return {position.line, backslash + std::min(position.column - expansion.column, 1u)};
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

TomlGuard guardToml(std::string_view text) {
  TomlGuard guard;
  // toml++ builds each table, array and value as a node of its own: millions of short keys
  // would take twenty times the text. A text shorter than the allowance cannot exceed it, and
  // is not counted.
  if (size_t places = text.size() < maxTomlNodes(0) ? 0 : tomlNodeBound(text);
      places > maxTomlNodes(text.size())) {
    guard.refusal = "too many values for its size: up to " + std::to_string(places) + " in " +
                    std::to_string(text.size()) + " bytes, limit " +
                    std::to_string(maxTomlNodes(text.size()));
    return guard;
  }
  guard.prepass = prepassToml(text);
  if (const auto& at = guard.prepass.tooManyKeyParts) {
    guard.refusal = "key of more than " + std::to_string(maxTomlKeyParts) +
                    " dotted parts at line " + std::to_string(at->line) + ", column " +
                    std::to_string(at->column);
  }
  return guard;
}
