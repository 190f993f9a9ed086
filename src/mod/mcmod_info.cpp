// mcmod_info.cpp - mcmod.info read as Gson 2.8's JsonParser reads it in lenient mode, and bound
// as Forge 1.12's MetadataCollection binds it.
#include "mod/mcmod_info.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/zip_entry.h"
#include "text/json_escape.h"
#include "text/utf8.h"

namespace {

// Gson grows its stack without bound and builds the tree by recursion, so a deep enough text
// overflows the game's stack; no real mcmod.info nests deeper than four levels.
constexpr size_t maxDepth = 128;

// What a bound field's last value was (Gson's JsonObject keeps the last of repeated keys).
enum class Kind { absent, text, null, list, object };

const char* kindWord(Kind kind) { return kind == Kind::list ? "a list" : "an object"; }

// A value as the binder sees it: its kind, and for a text-like value its text (a number as it
// is written, true and false in lower case as Boolean.toString writes them).
struct Value {
  Kind kind = Kind::absent;
  std::string text;
};

// A mod list: its entries, or the first entry that Gson's binding would refuse.
struct EntryList {
  std::vector<McmodInfoEntry> entries;
  std::string fault;  // empty: every entry binds
};

// Appends `bytes` decoded as Java 8's UTF-8 CharsetDecoder (the InputStreamReader Forge 1.12
// reads mcmod.info through) decodes them, written back as UTF-8: each malformed sequence becomes
// one U+FFFD for the length the decoder reports for it. That is Unicode's maximal subpart, but
// for a surrogate's three bytes (ED A0 80), which it reports as one sequence.
void appendDecoded(std::string& out, std::string_view bytes) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  size_t i = 0;
  while (i < bytes.size()) {
    // A run of ASCII bytes decodes to itself: appended in one piece, not byte by byte.
    size_t ascii = i;
    while (ascii < bytes.size() && at(ascii) < 0x80) ++ascii;
    if (ascii != i) {
      out.append(bytes.substr(i, ascii - i));
      i = ascii;
      continue;
    }
    const std::string_view rest = bytes.substr(i);
    if (const DecodedSequence decoded = decodeSequence<Surrogates::refused>(rest); decoded.valid) {
      out.append(rest.substr(0, decoded.length));
      i += decoded.length;
      continue;
    }
    // Java's malformed length is the maximal subpart with surrogates allowed: it reports a
    // surrogate's three bytes as one malformed sequence, which WTF-8 takes whole.
    const size_t bad = decodeSequence<Surrogates::allowed>(rest).length;
    appendUtf8(out, 0xFFFD);
    i += bad;
  }
}

// The characters that end an unquoted name or value (JsonReader.isLiteral).
bool endsLiteral(char c) {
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
      return true;
    default:
      return false;
  }
}

// True when `s` is a whole JSON number as JsonReader.peekNumber takes one: a leading zero
// before another digit, a lone sign or a dangling point or exponent make it an unquoted text.
bool isJsonNumber(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  const size_t intStart = i;
  const size_t intDigits = digits();
  if (intDigits == 0 || (intDigits > 1 && s[intStart] == '0')) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// JsonReader.peekKeyword: each letter in either case, so "True" and "nULL" are keywords.
bool isKeyword(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != lower[i] && s[i] != lower[i] - ('a' - 'A')) return false;
  }
  return true;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result<std::vector<McmodInfoEntry>> read() {
    Result<std::vector<McmodInfoEntry>> result;
    // Lenient mode skips the non-execute prefix ")]}'\n" before the first value.
    int c = nextNonWhitespace();
    if (c == -1) return fail(result, text_.size(), "no JSON value");
    if (text_.substr(pos_).starts_with(")]}'\n")) {
      pos_ += 5;
      c = nextNonWhitespace();
      if (c == -1) return fail(result, text_.size(), "no JSON value");
    }
    if (c == -2) return failed(result);
    const size_t start = pos_;
    if (c == '[') {
      ++pos_;
      EntryList list;
      if (!readEntryList(1, list)) return failed(result);
      if (!atEnd()) return failed(result);
      if (!list.fault.empty()) return fail(result, start, list.fault);
      result.value = std::move(list.entries);
      return result;
    }
    if (c == '{') {
      ++pos_;
      if (!readRoot(result.value)) return failed(result);
      if (!atEnd()) return failed(result);
      if (!fault_.empty()) return fail(result, start, fault_);
      return result;
    }
    Value value;
    if (!readValue(0, &value)) return failed(result);
    if (!atEnd()) return failed(result);
    return fail(result, start,
                value.kind == Kind::null ? "the top-level value is null"
                                         : "the top-level value is not a list "
                                           "or an object");
  }

 private:
  template <typename T>
  Result<T>& fail(Result<T>& result, size_t offset, std::string_view what) {
    result.value = {};
    result.err.text = std::string(what) + " at offset " + std::to_string(offset);
    return result;
  }
  template <typename T>
  Result<T>& failed(Result<T>& result) {
    result.value = {};
    result.err = std::move(error_);
    return result;
  }
  // Keeps the first error: what follows it is not read.
  bool syntaxError(size_t offset, std::string_view what) {
    if (error_) return false;
    error_.text = std::string(what) + " at offset " + std::to_string(offset);
    return false;
  }

  // JsonParser.parse(Reader) reads one value and refuses anything after it but whitespace and
  // comments ("Did not consume the entire document").
  bool atEnd() {
    const int c = nextNonWhitespace();
    if (c == -1) return true;
    if (c == -2) return false;
    return syntaxError(pos_, "more text after the top-level value");
  }

  // JsonReader.nextNonWhitespace: skips blanks (not form feeds) and, in lenient mode, "//", "#"
  // and "/* */" comments; returns the next byte, not consumed, or -1 at the end. An unterminated
  // block comment sets the error and returns -2.
  int nextNonWhitespace() {
    if (error_) return -2;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
        const size_t close = text_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) {
          syntaxError(pos_, "unterminated comment");
          pos_ = text_.size();
          return -2;
        }
        pos_ = close + 2;
      } else if (c == '#' || (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/')) {
        const size_t eol = text_.find_first_of("\r\n", pos_);
        pos_ = eol == std::string_view::npos ? text_.size() : eol;
      } else {
        return static_cast<unsigned char>(c);
      }
    }
    return -1;
  }

  // A quoted string whose opening quote is at pos_: its text into `out` unless it is nullptr.
  // As Gson 2.8.0 reads one, control characters stand for themselves and an escape that is none
  // of JSON's stands for the character after the backslash.
  bool readQuoted(std::string* out) {
    const char quote = text_[pos_];
    const size_t start = pos_++;
    size_t run = pos_;  // the raw bytes since the last escape, decoded in one piece
    auto flush = [&](size_t end) {
      if (out != nullptr) appendDecoded(*out, text_.substr(run, end - run));
    };
    // The next quote is looked for again only once an escape has taken it, and a backslash only
    // before it, so that each byte is searched once however many escapes the string holds.
    size_t quoteAt = 0;
    bool quoteKnown = false;
    while (true) {
      if (!quoteKnown || quoteAt < pos_) {
        quoteAt = std::min(text_.find(quote, pos_), text_.size());
        quoteKnown = true;
      }
      const size_t backslash = text_.substr(0, quoteAt).find('\\', pos_);
      pos_ = backslash == std::string_view::npos ? quoteAt : backslash;
      if (pos_ == text_.size()) return syntaxError(start, "unterminated string");
      flush(pos_);
      if (text_[pos_] == quote) {
        ++pos_;
        return true;
      }
      ++pos_;  // past the backslash
      if (pos_ >= text_.size()) return syntaxError(pos_ - 1, "unterminated escape sequence");
      const char e = text_[pos_];
      if (e == 'u') {
        if (text_.size() - pos_ < 5) return syntaxError(pos_ - 1, "unterminated escape sequence");
        if (readJsonEscape(text_, pos_, out) != JsonEscapeFault::none) {
          return syntaxError(pos_, "a \\u escape without four hexadecimal digits");
        }
      } else {
        const char* mapped = nullptr;
        switch (e) {
          case 't':
            mapped = "\t";
            break;
          case 'b':
            mapped = "\b";
            break;
          case 'n':
            mapped = "\n";
            break;
          case 'r':
            mapped = "\r";
            break;
          case 'f':
            mapped = "\f";
            break;
          default:
            break;
        }
        if (mapped != nullptr) {
          if (out != nullptr) out->append(mapped);
          ++pos_;
        } else {
          // Any other escaped character ("\"", "\\", "\q") stands for itself: it starts the
          // next raw run, and the search for the string's end goes on after it.
          run = pos_++;
          continue;
        }
      }
      run = pos_;
    }
  }

  // An unquoted name or value at pos_: the bytes up to the first that ends a literal.
  std::string_view readLiteral() {
    const size_t start = pos_;
    while (pos_ < text_.size() && !endsLiteral(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // One value at any depth; its kind, and its text when it is a text, a number or a boolean,
  // into `out` unless it is nullptr. Containers are read through and dropped.
  bool readValue(size_t depth, Value* out) {
    const int c = nextNonWhitespace();
    if (c == -2) return false;
    if (c == -1) return syntaxError(pos_, "end of input where a value belongs");
    Value ignored;
    Value& value = out != nullptr ? *out : ignored;
    value.text.clear();
    switch (c) {
      case '"':
      case '\'':
        value.kind = Kind::text;
        return readQuoted(out != nullptr ? &value.text : nullptr);
      case '[':
        ++pos_;
        value.kind = Kind::list;
        return readList(depth + 1);
      case '{':
        ++pos_;
        value.kind = Kind::object;
        return readObject(depth + 1);
      default:
        break;
    }
    if (endsLiteral(static_cast<char>(c))) return syntaxError(pos_, "expected a value");
    const std::string_view literal = readLiteral();
    if (isKeyword(literal, "null")) {
      value.kind = Kind::null;
    } else if (isKeyword(literal, "true") || isKeyword(literal, "false")) {
      value.kind = Kind::text;
      if (out != nullptr) value.text = isKeyword(literal, "true") ? "true" : "false";
    } else {
      value.kind = Kind::text;  // a number keeps its text; an unquoted text decodes as a quoted
      if (out != nullptr && isJsonNumber(literal)) {
        value.text = literal;
      } else if (out != nullptr) {
        appendDecoded(value.text, literal);
      }
    }
    return true;
  }

  bool checkDepth(size_t depth) {
    if (depth <= maxDepth) return true;
    return syntaxError(pos_, "nested deeper than " + std::to_string(maxDepth) + " levels");
  }

  // The elements of a list whose "[" is read, each given to `element`, which reads it (a null
  // element is passed as nullptr). In lenient mode "," and ";" separate, and a missing element
  // ("[,]", "[1,]") is a null.
  template <typename Element>
  bool forEachElement(size_t depth, Element&& element) {
    if (!checkDepth(depth)) return false;
    int c = nextNonWhitespace();
    if (c == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      if (c == -2) return false;
      if (c == ',' || c == ';' || c == ']') {
        if (!element(true)) return false;
      } else if (!element(false)) {
        return false;
      }
      c = nextNonWhitespace();
      if (c == ']') {
        ++pos_;
        return true;
      }
      if (c == -2) return false;
      if (c == -1) return syntaxError(pos_, "end of input in a list");
      if (c != ',' && c != ';') return syntaxError(pos_, "unterminated list");
      ++pos_;
      c = nextNonWhitespace();
    }
  }

  // The members of an object whose "{" is read: each name decoded and given to `member`, which
  // reads the value. Names may be quoted either way or unquoted; "=" and "=>" stand for ":" and
  // ";" for ",". A comma before "}" is refused, as Gson refuses it.
  template <typename Member>
  bool forEachMember(size_t depth, Member&& member) {
    if (!checkDepth(depth)) return false;
    bool first = true;
    while (true) {
      int c = nextNonWhitespace();
      if (c == -2) return false;
      if (c == '}' && first) {
        ++pos_;
        return true;
      }
      std::string name;
      if (c == '"' || c == '\'') {
        if (!readQuoted(&name)) return false;
      } else if (c >= 0 && !endsLiteral(static_cast<char>(c))) {
        appendDecoded(name, readLiteral());
      } else {
        return syntaxError(pos_, "expected a name");
      }
      c = nextNonWhitespace();
      if (c == ':') {
        ++pos_;
      } else if (c == '=') {
        ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '>') ++pos_;
      } else {
        return c == -2 ? false : syntaxError(pos_, "expected ':' after a name");
      }
      if (!member(name)) return false;
      first = false;
      c = nextNonWhitespace();
      if (c == '}') {
        ++pos_;
        return true;
      }
      if (c == -2) return false;
      if (c == -1) return syntaxError(pos_, "end of input in an object");
      if (c != ',' && c != ';') return syntaxError(pos_, "unterminated object");
      ++pos_;
    }
  }

  bool readList(size_t depth) {
    return forEachElement(depth,
                          [&](bool missing) { return missing || readValue(depth, nullptr); });
  }

  bool readObject(size_t depth) {
    return forEachMember(depth, [&](const std::string&) { return readValue(depth, nullptr); });
  }

  // An entry's members, bound as Gson binds ModMetadata: "modid", "name" and "version" exactly,
  // the last of repeated keys winning; a list or an object where the text belongs refuses the
  // file (JsonSyntaxException), and null leaves the field empty.
  struct EntryFields {
    Value modid, name, version;
  };
  bool readEntryMembers(size_t depth, EntryFields& fields) {
    return forEachMember(depth, [&](const std::string& key) {
      Value* field = key == "modid"     ? &fields.modid
                     : key == "name"    ? &fields.name
                     : key == "version" ? &fields.version
                                        : nullptr;
      return readValue(depth, field);
    });
  }
  static std::string fieldFault(const EntryFields& fields) {
    for (auto [key, value] : {std::pair{"modid", &fields.modid}, std::pair{"name", &fields.name},
                              std::pair{"version", &fields.version}}) {
      if (value->kind == Kind::list || value->kind == Kind::object) {
        return std::string("\"") + key + "\" is " + kindWord(value->kind) + ", not a text";
      }
    }
    return {};
  }
  static McmodInfoEntry entryOf(EntryFields& fields) {
    return {std::move(fields.modid.text), std::move(fields.name.text),
            std::move(fields.version.text)};
  }

  // A mod list whose "[" is read. A null entry is passed over (Forge would stop on it with a
  // NullPointerException); any other entry that is not an object refuses the file.
  bool readEntryList(size_t depth, EntryList& list) {
    size_t index = 0;
    return forEachElement(depth, [&](bool missing) {
      ++index;
      if (missing) return true;
      const int c = nextNonWhitespace();
      if (c != '{') {
        Value value;
        if (!readValue(depth, &value)) return false;
        if (value.kind != Kind::null && list.fault.empty()) {
          list.fault = "entry " + std::to_string(index) + " of the mod list is not an object";
        }
        return true;
      }
      ++pos_;
      EntryFields fields;
      if (!readEntryMembers(depth + 1, fields)) return false;
      if (std::string fault = fieldFault(fields); !fault.empty()) {
        if (list.fault.empty()) list.fault = "entry " + std::to_string(index) + ": " + fault;
      } else {
        list.entries.push_back(entryOf(fields));
      }
      return true;
    });
  }

  // The top-level object: Forge 1.12's wrapper {"modListVersion": ..., "modList": [...]}, the
  // older {"modinfoversion": ..., "modlist": [...]}, or, with neither list, one entry. The
  // wrapper's version is not checked, as Forge 1.12 never checks it.
  bool readRoot(std::vector<McmodInfoEntry>& out) {
    std::optional<EntryList> modList, oldModList;
    bool modListNotList = false, oldModListNotList = false;
    Value listVersion;
    EntryFields fields;
    const bool ok = forEachMember(1, [&](const std::string& key) {
      const bool current = key == "modList";
      if (current || key == "modlist") {
        std::optional<EntryList>& list = current ? modList : oldModList;
        bool& notList = current ? modListNotList : oldModListNotList;
        list.emplace();
        notList = false;
        if (nextNonWhitespace() == '[') {
          ++pos_;
          return readEntryList(2, *list);
        }
        notList = true;
        return readValue(1, nullptr);
      }
      Value* field = key == "modid"            ? &fields.modid
                     : key == "name"           ? &fields.name
                     : key == "version"        ? &fields.version
                     : key == "modListVersion" ? &listVersion
                                               : nullptr;
      return readValue(1, field);
    });
    if (!ok) return false;
    if (modList || oldModList) {
      const bool current = modList.has_value();
      EntryList& list = current ? *modList : *oldModList;
      if (current ? modListNotList : oldModListNotList) {
        fault_ = std::string("\"") + (current ? "modList" : "modlist") + "\" is not a list";
      } else if (current && (listVersion.kind == Kind::list || listVersion.kind == Kind::object)) {
        fault_ =
            std::string("\"modListVersion\" is ") + kindWord(listVersion.kind) + ", not a text";
      } else if (!list.fault.empty()) {
        fault_ = list.fault;
      } else {
        out = std::move(list.entries);
      }
      return true;
    }
    fault_ = fieldFault(fields);
    if (fault_.empty()) out.push_back(entryOf(fields));
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  Error error_;
  std::string fault_;  // the binding's refusal, found after the whole text is read
};

}  // namespace

Result<std::vector<McmodInfoEntry>> decodeMcmodInfo(std::string_view text) {
  if (text.size() > keptEntrySizeLimit) {
    return {{},
            Error{"mcmod.info is larger than " + std::to_string(keptEntrySizeLimit) + " bytes"}};
  }
  return Reader(text).read();
}
