// toml_decoder.cpp - binds a TOML 1.0 document, parsed by toml++, into ForgeModToml.
#include "toml_decoder.h"

#include <toml++/toml.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "utf8.h"

namespace {

// ---- The "\e" pre-pass ----
//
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
    // toml++ skips a leading UTF-8 byte-order mark without counting it as a column.
    if (text_.starts_with("\xEF\xBB\xBF")) position_ = 3;
    while (position_ < text_.size() && out_.overlongKey.line == 0) step();
    if (!out_.expansions.empty()) out_.text.append(text_.substr(copied_));
    return std::move(out_);
  }

 private:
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
      if (++dots_ >= maxTomlKeyParts) out_.overlongKey = {line_, column_};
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

// ---- Binding the parsed table ----

// Returns whether `key` selects the field whose key is `fieldKey`: the identical key, or
// equal once both are lower-cased code point by code point with Unicode's simple mapping.
// The only code points whose simple lower case is an ASCII letter are A-Z, U+0130 (to 'i')
// and U+212A (to 'k'), so no table is needed for ASCII field keys.
bool selects(std::string_view key, std::string_view fieldKey) {
  if (key == fieldKey) return true;
  size_t matched = 0;
  while (!key.empty()) {
    char32_t codePoint = 0;
    size_t length = decodeUtf8(key, codePoint);
    if (length == 0) return false;  // toml++ has checked the UTF-8; never met
    key.remove_prefix(length);
    char32_t lower = codePoint;
    if (codePoint >= 'A' && codePoint <= 'Z') lower = codePoint + ('a' - 'A');
    if (codePoint == 0x130) lower = 'i';
    if (codePoint == 0x212A) lower = 'k';
    if (matched == fieldKey.size()) return false;
    char expected = fieldKey[matched++];
    if (expected >= 'A' && expected <= 'Z') expected = static_cast<char>(expected + ('a' - 'A'));
    if (lower != static_cast<unsigned char>(expected)) return false;
  }
  return matched == fieldKey.size();
}

const char* typeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

// Binds positions from the text toml++ parsed back to the text we were given.
class Binder {
 public:
  explicit Binder(const EscapeRewrite* rewrite) : rewrite_(rewrite) {}

  std::string at(const toml::source_position& position) const {
    TomlPosition place{position.line, position.column};
    if (rewrite_ != nullptr) place = originalPosition(*rewrite_, place);
    return " at line " + std::to_string(place.line) + ", column " + std::to_string(place.column);
  }

  // A node's own place, or its key's when toml++ recorded none for the node.
  std::string at(const toml::key& key, const toml::node& node) const {
    return at(node.source().begin.line != 0 ? node.source().begin : key.source().begin);
  }

  Error bindRoot(const toml::table& root, ForgeModToml& record) const {
    for (auto [keyPointer, nodePointer] : inDocumentOrder(root)) {
      const toml::key& key = *keyPointer;
      const toml::node& node = *nodePointer;
      if (!selects(key.str(), "mods")) continue;
      // Each key that selects Mods replaces it as a whole, the last in document order
      // winning, as a repeated JSON key does.
      record.Mods.clear();
      const toml::array* mods = node.as_array();
      if (mods == nullptr) {
        return {"key '" + std::string(key.str()) + "' must hold an array of tables, found " +
                typeName(node) + at(key, node)};
      }
      for (size_t i = 0; i < mods->size(); ++i) {
        const toml::node& element = *mods->get(i);
        const toml::table* table = element.as_table();
        if (table == nullptr) {
          return {"element " + std::to_string(i + 1) + " of key '" + std::string(key.str()) +
                  "' must be a table, found " + typeName(element) + at(element.source().begin)};
        }
        record.Mods.emplace_back();
        if (Error err = bindMod(*table, record.Mods.back(), i + 1)) return err;
      }
    }
    return {};
  }

 private:
  // toml++ keeps a table's keys sorted by name; TOML has no order of its own, but the last
  // of several keys selecting one field must win, so rebuild where each key was written.
  using Entry = std::pair<const toml::key*, const toml::node*>;
  static std::vector<Entry> inDocumentOrder(const toml::table& table) {
    std::vector<Entry> entries;
    for (auto&& [key, node] : table) entries.emplace_back(&key, &node);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      const auto& pa = a.first->source().begin;
      const auto& pb = b.first->source().begin;
      return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
    });
    return entries;
  }

  Error bindMod(const toml::table& table, ForgeModToml::ModToml& mod, size_t index) const {
    struct Field {
      std::string_view key;
      std::string ForgeModToml::ModToml::*member;
    };
    static constexpr Field fields[] = {
        {"modId", &ForgeModToml::ModToml::ModID},
        {"version", &ForgeModToml::ModToml::Version},
        {"displayName", &ForgeModToml::ModToml::DisplayName},
    };
    for (auto [keyPointer, nodePointer] : inDocumentOrder(table)) {
      const toml::key& key = *keyPointer;
      const toml::node& node = *nodePointer;
      for (const Field& field : fields) {
        if (!selects(key.str(), field.key)) continue;
        const auto* value = node.as_string();
        if (value == nullptr) {
          return {"key '" + std::string(key.str()) + "' of mods table " + std::to_string(index) +
                  " must hold a string, found " + typeName(node) + at(key, node)};
        }
        mod.*field.member = value->get();
      }
    }
    return {};
  }

  const EscapeRewrite* rewrite_;
};

}  // namespace

EscapeRewrite rewriteEscapeE(std::string_view text) {
  EscapeRewrite rewrite = EscapeScanner(text).run();
  if (rewrite.expansions.empty()) rewrite.text.assign(text);
  return rewrite;
}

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

Error decodeForgeModToml(std::string_view text, ForgeModToml& record) {
  record = {};
  // Almost no descriptor holds "\e"; those that don't are parsed as they are, not copied.
  EscapeRewrite rewrite = EscapeScanner(text).run();
  if (rewrite.overlongKey.line != 0) {
    return {"key of more than " + std::to_string(maxTomlKeyParts) + " dotted parts at line " +
            std::to_string(rewrite.overlongKey.line) + ", column " +
            std::to_string(rewrite.overlongKey.column)};
  }
  bool rewritten = !rewrite.expansions.empty();
  Binder binder(rewritten ? &rewrite : nullptr);
  try {
    toml::table root = toml::parse(rewritten ? std::string_view(rewrite.text) : text);
    return binder.bindRoot(root, record);
  } catch (const toml::parse_error& e) {
    return {std::string(e.description()) + binder.at(e.source().begin)};
  } catch (const std::exception& e) {
    return {std::string("cannot parse TOML: ") + e.what()};
  }
}
