// reference_gson.cpp - mcmod.info as Forge 1.12 reads it, written apart from the tool's reader:
// the bytes decoded to UTF-16 first (Java 8's UTF-8 decoder), then Gson 2.8's JsonReader.doPeek
// as a state machine over the units, JsonParser's tree, and the binding over the tree.
#include "reference_gson.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "reference_utf8.h"

namespace reference {
namespace {

// Java 8's sun.nio.cs.UTF_8.Decoder with the replacement action, fed the whole text.
std::u16string javaDecode(std::string_view bytes) {
  // Every malformed sequence becomes one U+FFFD. The branches differ in how many bytes that
  // sequence swallows, because the bytes after it are then decoded afresh.
  std::u16string out;
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  auto cont = [&](unsigned char b) { return (b & 0xC0) == 0x80; };
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const unsigned char b1 = at(i);
    const size_t left = n - i;
    if (b1 < 0x80) {
      out.push_back(b1);
      ++i;
    } else if (b1 >= 0xC2 && b1 <= 0xDF) {
      if (left < 2) {
        out.push_back(0xFFFD);  // the end of input: what is left is one malformed sequence
        i = n;
      } else if (!cont(at(i + 1))) {
        out.push_back(0xFFFD);
        ++i;
      } else {
        out.push_back(static_cast<char16_t>(((b1 & 0x1F) << 6) | (at(i + 1) & 0x3F)));
        i += 2;
      }
    } else if (b1 >= 0xE0 && b1 <= 0xEF) {
      auto bad2 = [&](unsigned char b2) {
        // After E0 a second byte of 80 to 9F would be an overlong form, so it counts as bad
        // although it is a continuation byte.
        return (b1 == 0xE0 && (b2 & 0xE0) == 0x80) || !cont(b2);
      };
      if (left < 3) {
        // A bad second byte costs only the lead byte and is decoded again on its own. Otherwise
        // the cut-off tail is one malformed sequence.
        if (left > 1 && bad2(at(i + 1))) {
          out.push_back(0xFFFD);
          ++i;
        } else {
          out.push_back(0xFFFD);
          i = n;
        }
        continue;
      }
      const unsigned char b2 = at(i + 1), b3 = at(i + 2);
      if (bad2(b2) || !cont(b3)) {
        out.push_back(0xFFFD);
        // E2 82 41 gives one U+FFFD for the first two bytes and then 'A'; E2 41 drops only E2 and
        // also keeps the 'A'.
        i += bad2(b2) ? 1 : 2;
        continue;
      }
      const char16_t c =
          static_cast<char16_t>(((b1 & 0x0F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F));
      // An encoded surrogate such as ED A0 80 is replaced as a whole, one U+FFFD for its three
      // bytes, so the output holds surrogates only in pairs.
      out.push_back(c >= 0xD800 && c <= 0xDFFF ? char16_t{0xFFFD} : c);
      i += 3;
    } else if (b1 >= 0xF0 && b1 <= 0xF7) {
      auto bad2 = [&](unsigned char b2) {
        return (b1 == 0xF0 && (b2 < 0x90 || b2 > 0xBF)) || (b1 == 0xF4 && (b2 & 0xF0) != 0x80) ||
               !cont(b2);
      };
      if (left < 4) {
        if (left > 1 && bad2(at(i + 1))) {
          out.push_back(0xFFFD);
          ++i;
        } else if (left > 2 && !cont(at(i + 2))) {
          out.push_back(0xFFFD);
          i += 2;
        } else {
          out.push_back(0xFFFD);
          i = n;
        }
        continue;
      }
      const unsigned char b2 = at(i + 1), b3 = at(i + 2), b4 = at(i + 3);
      const uint32_t cp =
          ((b1 & 0x07u) << 18) | ((b2 & 0x3Fu) << 12) | ((b3 & 0x3Fu) << 6) | (b4 & 0x3Fu);
      if (!cont(b2) || !cont(b3) || !cont(b4) || cp < 0x10000 || cp > 0x10FFFF) {
        out.push_back(0xFFFD);
        // The skip stops before the first byte that does not fit. A value out of range comes from
        // the lead or second byte, so it skips 1; 3 is left for a bad fourth byte.
        i += (b1 > 0xF4 || bad2(b2)) ? 1 : !cont(b3) ? 2 : 3;
        continue;
      }
      // F0 9F 98 80 is U+1F600: less 0x10000 it is 0xF600, whose upper bits give D83D and whose
      // low ten bits give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      i += 4;
    } else {
      out.push_back(0xFFFD);
      ++i;
    }
  }
  return out;
}

// UTF-16 units as UTF-8, each unpaired surrogate as U+FFFD.
std::string utf8Of(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives back 0x10000 + 0xF400 + 0x200 = 0x1F600. The low half is already used, so
      // the index steps over it.
      putUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      putUtf8(out, 0xFFFD);
    } else {
      putUtf8(out, u);
    }
  }
  return out;
}

// One node of the parsed tree, null until readElement sets a type. For an object, keys[i] belongs
// to values[i], so both vectors must grow together.
struct Element {
  enum Type { null, primitive, array, object } type = null;
  std::u16string text;  // a primitive's getAsString
  std::vector<Element> items;
  std::vector<std::u16string> keys;  // an object's keys, each once
  std::vector<Element> values;       // the last value of each key

  // The match is exact, case included. Null means the key is absent, which differs from a present
  // key whose value is a null element.
  const Element* member(const std::u16string& key) const {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return &values[i];
    }
    return nullptr;
  }
};

// Thrown for text that cannot be read and for nesting past the limit; gsonMcmodInfo turns it into
// an empty optional.
struct SyntaxError {};

// Where the reader stands in the innermost open container or the document. danglingName means a
// name was read and its separator and value are still to come.
enum Scope {
  emptyArray,
  nonemptyArray,
  emptyObject,
  danglingName,
  nonemptyObject,
  emptyDocument,
  nonemptyDocument
};
// What doPeek found. none doubles as "no token held" in the reader and "not a keyword" from
// peekKeyword.
enum Peeked {
  none,
  beginObject,
  endObject,
  beginArray,
  endArray,
  peekedTrue,
  peekedFalse,
  peekedNull,
  singleQuoted,
  doubleQuoted,
  unquoted,
  singleQuotedName,
  doubleQuotedName,
  unquotedName,
  eof
};

// A pull reader with one token of lookahead. The caller peeks, then either takes a string or name,
// or consumes the token. It must also push a scope after each opening bracket and pop it after the
// closing one, since doPeek decides by the top scope what may come next.
class JsonReader {
 public:
  explicit JsonReader(std::u16string text) : buf_(std::move(text)) {}

  Peeked peek() {
    // doPeek moves the position and changes the scope, so its answer is held until consumed; a
    // second run would eat the next token.
    if (peeked_ == none) peeked_ = doPeek();
    return peeked_;
  }
  void consume() { peeked_ = none; }
  void push(Scope s) { stack_.push_back(s); }
  void pop() { stack_.pop_back(); }
  std::u16string literalText;

  // JsonReader.nextString / nextName for the peeked token.
  std::u16string take() {
    // Valid only for string and name tokens. For a quoted one the position is already past the
    // opening quote; for an unquoted one it is on the first unit.
    const Peeked p = peek();
    consume();
    if (p == singleQuoted || p == singleQuotedName) return quoted(u'\'');
    if (p == doubleQuoted || p == doubleQuotedName) return quoted(u'"');
    return unquotedValue();
  }

 private:
  static bool isLiteral(char16_t c) {
    switch (c) {
      case '/':
      case '\\':
      case ';':
      case '#':
      case '=':
      case '{':
      case '}':
      case '[':
      case ']':
      case ':':
      case ',':
      case ' ':
      case '\t':
      case '\f':
      case '\r':
      case '\n':
        return false;
      default:
        return true;
    }
  }

  // Returns the next unit outside blanks and comments and leaves the position just after it, so a
  // caller can put it back with --pos_. At the end of the text it returns -1, and nothing may be
  // put back.
  int nextNonWhitespace() {
    while (pos_ < buf_.size()) {
      const char16_t c = buf_[pos_++];
      if (c == '\n' || c == ' ' || c == '\r' || c == '\t') continue;
      if (c == '/') {
        if (pos_ == buf_.size()) return c;
        if (buf_[pos_] == '*') {
          ++pos_;
          const size_t close = buf_.find(u"*/", pos_);
          if (close == std::u16string::npos) throw SyntaxError{};
          pos_ = close + 2;
          continue;
        }
        if (buf_[pos_] == '/') {
          ++pos_;
          while (pos_ < buf_.size() && buf_[pos_] != '\n' && buf_[pos_] != '\r') ++pos_;
          continue;
        }
        // A slash that opens no comment goes to the caller, where it is no separator and no
        // literal, and so ends in a SyntaxError.
        return c;
      }
      if (c == '#') {
        while (pos_ < buf_.size() && buf_[pos_] != '\n' && buf_[pos_] != '\r') ++pos_;
        continue;
      }
      return c;
    }
    return -1;
  }

  // Works in two steps: the scope decides which separator, name or closing bracket to read first,
  // then the next unit decides the kind of value. The scope on the stack moves on at once, while
  // peekStack keeps the old one for the checks below.
  Peeked doPeek() {
    const Scope peekStack = stack_.back();
    if (peekStack == emptyArray) {
      stack_.back() = nonemptyArray;
    } else if (peekStack == nonemptyArray) {
      const int c = nextNonWhitespace();
      if (c == ']') return endArray;
      if (c != ';' && c != ',') throw SyntaxError{};
    } else if (peekStack == emptyObject || peekStack == nonemptyObject) {
      stack_.back() = danglingName;
      if (peekStack == nonemptyObject) {
        const int c = nextNonWhitespace();
        if (c == '}') return endObject;
        if (c != ';' && c != ',') throw SyntaxError{};
      }
      const int c = nextNonWhitespace();
      if (c == '"') return doubleQuotedName;
      if (c == '\'') return singleQuotedName;
      if (c == '}') {
        // "{}" closes here, but a brace after a separator, as in {"a":1,}, is refused. An array in
        // the same place gets a null item instead.
        if (peekStack != nonemptyObject) return endObject;
        throw SyntaxError{};
      }
      if (c == -1) throw SyntaxError{};
      --pos_;
      if (isLiteral(static_cast<char16_t>(c))) return unquotedName;
      throw SyntaxError{};
    } else if (peekStack == danglingName) {
      stack_.back() = nonemptyObject;
      const int c = nextNonWhitespace();
      if (c == '=') {
        // A name may be followed by ":", "=" or "=>".
        if (pos_ < buf_.size() && buf_[pos_] == '>') ++pos_;
      } else if (c != ':') {
        throw SyntaxError{};
      }
    } else if (peekStack == emptyDocument) {
      // consumeNonExecutePrefix
      if (nextNonWhitespace() == -1) throw SyntaxError{};  // an empty document: JsonNull
      // Goes back to the first unit that is not blank, so the prefix is also found after leading
      // blanks or comments.
      --pos_;
      if (buf_.compare(pos_, 5, u")]}'\n") == 0) pos_ += 5;
      stack_.back() = nonemptyDocument;
    } else if (peekStack == nonemptyDocument) {
      const int c = nextNonWhitespace();
      if (c == -1) return eof;
      // Something follows the root value. It is read as a further token, so the caller sees a kind
      // other than eof, or a SyntaxError.
      --pos_;
    }
    const int c = nextNonWhitespace();
    switch (c) {
      case -1:
        throw SyntaxError{};
      case ']':
        // Only an array with nothing read yet may close here. In "[1,]" the scope is
        // nonemptyArray, so the bracket falls through and stands for a null item.
        if (peekStack == emptyArray) return endArray;
        [[fallthrough]];
      case ';':
      case ',':
        if (peekStack == emptyArray || peekStack == nonemptyArray) {
          // The unit is put back because the next doPeek must read it as the separator or the end:
          // "[,]" gives two nulls.
          --pos_;
          return peekedNull;
        }
        throw SyntaxError{};
      case '\'':
        return singleQuoted;
      case '"':
        return doubleQuoted;
      case '[':
        return beginArray;
      case '{':
        return beginObject;
      default:
        --pos_;
    }
    if (const Peeked k = peekKeyword(); k != none) return k;
    // Units such as ':' or '}' cannot start a value. Past this check an unquoted value has at
    // least one unit.
    if (!isLiteral(buf_[pos_])) throw SyntaxError{};
    return unquoted;
  }

  Peeked peekKeyword() {
    for (auto [word, result] : {std::pair{u"true", peekedTrue}, std::pair{u"false", peekedFalse},
                                std::pair{u"null", peekedNull}}) {
      const std::u16string_view w(word);
      if (buf_.size() - pos_ < w.size()) continue;
      bool same = true;
      for (size_t i = 0; i < w.size() && same; ++i) {
        const char16_t c = buf_[pos_ + i];
        // Each letter may be in either case, so "NuLL" matches; 32 is the distance from a
        // lower-case ASCII letter to its capital.
        same = c == w[i] || c == w[i] - 32;
      }
      if (!same) continue;
      // A longer word such as "nullable" is an unquoted string. No other keyword starts with the
      // same letter, so the search can stop.
      if (pos_ + w.size() < buf_.size() && isLiteral(buf_[pos_ + w.size()])) return none;
      pos_ += w.size();
      return result;
    }
    return none;
  }

  // Starts just past the opening quote and ends just past the closing one. Raw line breaks are
  // kept; text that ends first is an error.
  std::u16string quoted(char16_t quote) {
    std::u16string out;
    while (true) {
      if (pos_ >= buf_.size()) throw SyntaxError{};
      const char16_t c = buf_[pos_++];
      if (c == quote) return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= buf_.size()) throw SyntaxError{};
      const char16_t e = buf_[pos_++];
      switch (e) {
        case 'u': {
          if (pos_ + 4 > buf_.size()) throw SyntaxError{};
          char16_t v = 0;
          for (size_t k = 0; k < 4; ++k) {
            const char16_t h = buf_[pos_ + k];
            // Each digit shifts the earlier ones up by four bits: 00e9 goes 0, 0, 0xE, 0xE9.
            v = static_cast<char16_t>(v << 4);
            if (h >= '0' && h <= '9')
              v = static_cast<char16_t>(v + (h - '0'));
            else if (h >= 'a' && h <= 'f')
              v = static_cast<char16_t>(v + (h - 'a' + 10));
            else if (h >= 'A' && h <= 'F')
              v = static_cast<char16_t>(v + (h - 'A' + 10));
            else
              throw SyntaxError{};
          }
          pos_ += 4;
          out.push_back(v);
          break;
        }
        case 't':
          out.push_back('\t');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 'f':
          out.push_back('\f');
          break;
        default:
          // Any other escaped unit stands for itself, which covers quotes, backslash and slash,
          // and also reads "\q" as "q".
          out.push_back(e);
          break;
      }
    }
  }

  std::u16string unquotedValue() {
    // Numbers come through here too and keep their spelling, so an unquoted 1.10 stays "1.10". The
    // unit that ends the run is left for the next doPeek.
    const size_t start = pos_;
    while (pos_ < buf_.size() && isLiteral(buf_[pos_])) ++pos_;
    return buf_.substr(start, pos_ - start);
  }

  std::u16string buf_;
  size_t pos_ = 0;
  // Never empty while pushes and pops are paired, which doPeek's stack_.back() relies on.
  std::vector<Scope> stack_{emptyDocument};
  Peeked peeked_ = none;
};

// TypeAdapters.JSON_ELEMENT.read, with the tool's nesting limit.
Element readElement(JsonReader& in, size_t depth, size_t maxDepth) {
  Element e;
  switch (in.peek()) {
    case beginArray:
      // The root has depth 0, so with a limit of 128 the 128th nested container is read and the
      // 129th refused. The check also bounds this recursion.
      if (depth + 1 > maxDepth) throw SyntaxError{};
      in.consume();
      // The scope must be in place before the next peek, which would otherwise read the first item
      // by the outer scope's rules.
      in.push(emptyArray);
      e.type = Element::array;
      while (in.peek() != endArray) e.items.push_back(readElement(in, depth + 1, maxDepth));
      in.consume();
      in.pop();
      return e;
    case beginObject:
      if (depth + 1 > maxDepth) throw SyntaxError{};
      in.consume();
      in.push(emptyObject);
      e.type = Element::object;
      while (in.peek() != endObject) {
        // Inside an object, peek gives a name or the end or throws, so this is a name. The value's
        // own peek then reads the separator after it.
        std::u16string name = in.take();
        Element value = readElement(in, depth + 1, maxDepth);
        bool found = false;
        for (size_t i = 0; i < e.keys.size() && !found; ++i) {
          if (e.keys[i] == name) {
            // A repeated key keeps its first place but takes the newest value.
            e.values[i] = std::move(value);
            found = true;
          }
        }
        if (!found) {
          e.keys.push_back(std::move(name));
          e.values.push_back(std::move(value));
        }
      }
      in.consume();
      in.pop();
      return e;
    case peekedTrue:
      in.consume();
      e.type = Element::primitive;
      e.text = u"true";
      return e;
    case peekedFalse:
      in.consume();
      e.type = Element::primitive;
      e.text = u"false";
      return e;
    case peekedNull:
      in.consume();
      return e;
    case singleQuoted:
    case doubleQuoted:
    case unquoted:
      e.type = Element::primitive;
      e.text = in.take();
      return e;
    default:
      throw SyntaxError{};
  }
}

// Thrown when the text parsed but a value has the wrong type for its field.
struct BindError {};

// TypeAdapters.STRING over a tree value.
std::string bindString(const Element* e) {
  // An absent key and an explicit null both give an empty string.
  if (e == nullptr || e->type == Element::null) return {};
  // Booleans and numbers pass as their text; arrays and objects are refused.
  if (e->type != Element::primitive) throw BindError{};
  return utf8Of(e->text);
}

McmodEntry bindEntry(const Element& e) {
  return {bindString(e.member(u"modid")), bindString(e.member(u"name")),
          bindString(e.member(u"version"))};
}

std::vector<McmodEntry> bindList(const Element& list) {
  std::vector<McmodEntry> entries;
  for (const Element& item : list.items) {
    // Null items are skipped, so a trailing comma after the last entry adds nothing to the list.
    if (item.type == Element::null) continue;
    if (item.type != Element::object) throw BindError{};
    entries.push_back(bindEntry(item));
  }
  return entries;
}

}  // namespace

std::optional<std::vector<McmodEntry>> gsonMcmodInfo(std::string_view text, size_t maxDepth) {
  try {
    JsonReader in(javaDecode(text));
    const Element root = readElement(in, 0, maxDepth);
    if (in.peek() != eof) return std::nullopt;  // "Did not consume the entire document"
    if (root.type == Element::array) return bindList(root);
    if (root.type != Element::object) return std::nullopt;
    // A modList key decides the matter even when its value is null: that is no array, so the text
    // is refused without a look at modlist.
    if (const Element* list = root.member(u"modList")) {
      // Called only for its throw: a version that is an array or object refuses the whole text.
      // The string itself is dropped.
      bindString(root.member(u"modListVersion"));
      if (list->type != Element::array) return std::nullopt;
      return bindList(*list);
    }
    if (const Element* list = root.member(u"modlist")) {
      if (list->type != Element::array) return std::nullopt;
      return bindList(*list);
    }
    // An object with neither list key is itself the one entry, so "{}" gives a single entry of
    // three empty strings.
    return std::vector<McmodEntry>{bindEntry(root)};
  } catch (const SyntaxError&) {
    return std::nullopt;
  } catch (const BindError&) {
    return std::nullopt;
  }
}

}  // namespace reference
