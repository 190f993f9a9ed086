// json_decoder.cpp - decodes fabric.mod.json and quilt.mod.json (RFC 8259) straight into records.
//
// Two readers of the one grammar live here. The decoding reader (decodeObject, readKey,
// readString) reads what a record binds: the top-level object, the Quilt record's nested
// objects and the string fields, by recursion over the bindings, at most three levels deep.
// Every other value goes through the skipper (text/json_skip.h, which the launchers' records
// reader shares), which checks it without keeping it, iteratively and with a stack of its own,
// so that no nesting can exhaust the call stack; its faults are worded here. The two must accept
// and refuse the same text with the same error: the table `ReadersAgree` in json_decoder_test.cpp
// reads each of its values both as a bound value and as a skipped one, and
// fuzz/json_decoder_differential_fuzz.cpp holds both against one recursive reference.
#include "mod/json_decoder.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "text/byte_scan.h"
#include "text/json_escape.h"
#include "text/json_skip.h"
#include "text/utf8.h"

namespace {

// One key of a descriptor object and where its value goes: a string field, or a nested object
// whose members are bound in turn. The records nest at most three levels, so the bound part of a
// document is decoded by recursion over these bindings; everything else goes through skipValue.
struct FieldBinding {
  std::string_view key;   // lower-case ASCII, as the descriptor format spells it
  std::string_view path;  // the key from the top, for error texts: "quilt_loader.version"
  std::string* text = nullptr;
  std::span<const FieldBinding> members;
};

// What a byte means inside a string literal.
enum class StringByte : uint8_t { plain, quote, backslash, control, nonAscii };

constexpr std::array<StringByte, 256> stringBytes = [] {
  std::array<StringByte, 256> table{};
  for (size_t c = 0; c < 0x20; ++c) table[c] = StringByte::control;
  for (size_t c = 0x80; c < 0x100; ++c) table[c] = StringByte::nonAscii;
  table['"'] = StringByte::quote;
  table['\\'] = StringByte::backslash;
  return table;
}();

// The offset of the first byte at or after `at` that ends a run of string bytes: a quote, a
// backslash, a control character, and with `stopAtNonAscii` a byte of 0x80 or above; or the
// text's size.
inline size_t endOfStringRun(std::string_view text, size_t at, bool stopAtNonAscii) {
  return findControlOr<'"', '\\'>(text, at, stopAtNonAscii);
}

// The JSON type that a value starting with `c` has, or nullptr when no value starts so.
const char* typeOfValueAt(int c) {
  switch (c) {
    case '"':
      return "string";
    case '{':
      return "object";
    case '[':
      return "array";
    case 't':
    case 'f':
      return "boolean";
    case 'n':
      return "null";
    default:
      return c == '-' || (c >= '0' && c <= '9') ? "number" : nullptr;
  }
}

// Unicode simple case folding (CaseFolding.txt, statuses C and S) of `key` equals `fieldKey`,
// which is lower-case ASCII. The only code points outside ASCII that fold onto an ASCII letter
// are U+017F LATIN SMALL LETTER LONG S (to "s") and U+212A KELVIN SIGN (to "k"); U+0130 folds
// to "i" only under full or Turkic folding, which we do not apply.
bool equalUnderCaseFolding(std::string_view key, std::string_view fieldKey) {
  // Each character of the key gives one of the field key, from one to three bytes.
  if (key.size() < fieldKey.size() || key.size() > 3 * fieldKey.size()) return false;
  size_t f = 0;
  while (!key.empty()) {
    if (f == fieldKey.size()) return false;
    char folded;
    size_t length = 1;
    if (auto c = static_cast<unsigned char>(key[0]); c < 0x80) {
      folded = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    } else {
      char32_t cp = 0;
      length = decodeUtf8(key, cp);
      if (length == 0) return false;  // it decodes to U+FFFD, which folds onto nothing ASCII
      if (cp == 0x017F) {
        folded = 's';
      } else if (cp == 0x212A) {
        folded = 'k';
      } else {
        return false;
      }
    }
    if (folded != fieldKey[f++]) return false;
    key.remove_prefix(length);
  }
  return f == fieldKey.size();
}

class Decoder {
 public:
  explicit Decoder(std::string_view text) : text_(text), skipper_(text) {}

  // Decodes the whole text as one value into `fields`; `recordName` names it in error texts.
  Error decodeDocument(std::span<const FieldBinding> fields, std::string_view recordName) {
    if (!decodeTopLevel(fields, recordName)) return std::move(error_);
    return {};
  }

 private:
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }

  void skipWhitespace() { skipJsonWhitespace(text_, pos_); }

  bool failAt(size_t offset, std::string what) {
    what += " at offset ";
    what += std::to_string(offset);
    error_.text = std::move(what);
    return false;
  }

  // Fails on the byte at pos_ (or the end of the text) met while `context`.
  bool unexpected(std::string_view context) {
    if (pos_ >= text_.size()) return failAt(text_.size(), "unexpected end of JSON input");
    std::string what = "invalid ";
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (text_.substr(pos_).starts_with("\xEF\xBB\xBF")) {
      what += "byte-order mark";  // RFC 8259 §8.1: a parser may ignore one; we do not
    } else {
      appendFaultByte(what, c);
    }
    what += ' ';
    what += context;
    return failAt(pos_, std::move(what));
  }

  // Fails on a value at pos_ of a type that the `kind` ("field") `name` ("version") cannot take.
  bool cannotDecode(std::string_view kind, std::string_view name) {
    const char* type = typeOfValueAt(peek());
    if (type == nullptr) return unexpected("looking for beginning of value");
    std::string what = "cannot decode ";
    what += type;
    what += " into ";
    what += kind;
    what += ' ';
    what += name;
    return failAt(pos_, std::move(what));
  }

  bool decodeTopLevel(std::span<const FieldBinding> fields, std::string_view recordName) {
    skipWhitespace();
    int c = peek();
    if (c == '{') {
      if (!decodeObject(fields)) return false;
    } else if (c == 'n') {
      if (!skipLiteral("null")) return false;  // leaves the record empty
    } else {
      return cannotDecode("record", recordName);
    }
    skipWhitespace();
    if (pos_ != text_.size()) return unexpected("after top-level value");
    return true;
  }

  // pos_ is at '{'. Applies each member in document order, so for a key given twice the later
  // string wins and a later object merges into the same nested record.
  bool decodeObject(std::span<const FieldBinding> fields) {
    ++pos_;
    skipWhitespace();
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      if (peek() != '"') return unexpected("looking for beginning of object key string");
      std::string_view key;
      if (!readKey(key)) return false;
      skipWhitespace();
      if (peek() != ':') return unexpected("after object key");
      ++pos_;
      skipWhitespace();
      const FieldBinding* field = selectField(fields, key);
      bool decoded = field == nullptr         ? skipValue()
                     : field->text != nullptr ? decodeStringField(*field)
                                              : decodeObjectField(*field);
      if (!decoded) return false;
      skipWhitespace();
      int c = peek();
      if (c == ',') {
        ++pos_;
        skipWhitespace();
      } else if (c == '}') {
        ++pos_;
        return true;
      } else {
        return unexpected("after object key:value pair");
      }
    }
  }

  // The field whose key is identical to `key`, else the one equal to it under simple case
  // folding, else nullptr.
  static const FieldBinding* selectField(std::span<const FieldBinding> fields,
                                         std::string_view key) {
    for (const FieldBinding& field : fields) {
      if (key == field.key) return &field;
    }
    // Only a field key that begins with what the key's first character may fold onto can match:
    // an ASCII letter in either case, or "s" or "k" after a lead byte of U+017F or U+212A.
    if (key.empty()) return nullptr;
    const auto first = static_cast<unsigned char>(key[0]);
    const char folded = first >= 'A' && first <= 'Z' ? static_cast<char>(first - 'A' + 'a')
                        : first == 0xC5              ? 's'
                        : first == 0xE2              ? 'k'
                                                     : static_cast<char>(first);
    for (const FieldBinding& field : fields) {
      if (field.key[0] == folded && equalUnderCaseFolding(key, field.key)) return &field;
    }
    return nullptr;
  }

  bool decodeStringField(const FieldBinding& field) {
    int c = peek();
    if (c == '"') {
      field.text->clear();
      return readString(*field.text);
    }
    if (c == 'n') return skipLiteral("null");  // leaves the field as it was
    return cannotDecode("field", field.path);
  }

  bool decodeObjectField(const FieldBinding& field) {
    int c = peek();
    if (c == '{') return decodeObject(field.members);
    if (c == 'n') return skipLiteral("null");
    return cannotDecode("object", field.path);
  }

  // pos_ is at the opening '"'. Sets `key` to the key with its escapes decoded: a view into the
  // text when it has none (the common case, no copy), else into key_.
  bool readKey(std::string_view& key) {
    const size_t start = pos_ + 1;
    const size_t end = endOfStringRun(text_, start, false);
    if (end < text_.size() && text_[end] == '"') {
      key = text_.substr(start, end - start);
      pos_ = end + 1;
      return true;
    }
    key_.clear();
    if (!readString(key_)) return false;
    key = key_;
    return true;
  }

  // pos_ is at the opening '"'. Appends the string's value to `out`: escapes decoded, a lone
  // surrogate escape and each byte that is not part of valid UTF-8 replaced by U+FFFD.
  bool readString(std::string& out) {
    ++pos_;
    for (;;) {
      size_t start = pos_;
      pos_ = endOfStringRun(text_, pos_, true);
      out.append(text_.data() + start, pos_ - start);
      if (pos_ == text_.size()) return unexpected("in string literal");
      switch (stringBytes[static_cast<unsigned char>(text_[pos_])]) {
        case StringByte::quote:
          ++pos_;
          return true;
        case StringByte::backslash:
          if (!readEscape(&out)) return false;
          break;
        case StringByte::control:
          return unexpected("in string literal (control characters must be escaped)");
        case StringByte::nonAscii: {
          // RFC 3629 §3, the same test as name cleaning: each byte that does not begin a valid
          // sequence is one U+FFFD, so E2 82 41 gives U+FFFD U+FFFD "A".
          char32_t cp = 0;
          size_t length = decodeUtf8(text_.substr(pos_), cp);
          if (length == 0) {
            appendUtf8(out, 0xFFFD);
            ++pos_;
          } else {
            out.append(text_.data() + pos_, length);
            pos_ += length;
          }
          break;
        }
        case StringByte::plain:
          assert(false);
      }
    }
  }

  // pos_ is at a backslash. RFC 8259 §7: the escapes are \" \\ \/ \b \f \n \r \t and \uXXXX.
  // Appends the escaped character to `out` unless it is nullptr.
  bool readEscape(std::string* out) {
    ++pos_;
    switch (readJsonEscape(text_, pos_, out)) {
      case JsonEscapeFault::none:
        return true;
      case JsonEscapeFault::badHex:
        return unexpected("in \\u hexadecimal character escape");
      case JsonEscapeFault::badEscape:
        break;
    }
    return unexpected("in string escape code");
  }

  // Checks one value of any type and depth without keeping it.
  bool skipValue() {
    const JsonFault fault = skipper_.skipValue(pos_);
    return fault == JsonFault::none || failOn(fault);
  }

  // pos_ is at the literal's first letter.
  bool skipLiteral(std::string_view literal) {
    const JsonFault fault = skipper_.skipLiteral(pos_, literal);
    return fault == JsonFault::none || failOn(fault);
  }

  // Fails on the skipper's fault, worded as every other fault is.
  bool failOn(JsonFault fault) {
    switch (fault) {
      case JsonFault::none:
        break;
      case JsonFault::valueExpected:
        return unexpected("looking for beginning of value");
      case JsonFault::keyExpected:
        return unexpected("looking for beginning of object key string");
      case JsonFault::colonExpected:
        return unexpected("after object key");
      case JsonFault::afterMember:
        return unexpected("after object key:value pair");
      case JsonFault::afterElement:
        return unexpected("after array element");
      case JsonFault::unendedString:
        return unexpected("in string literal");
      case JsonFault::controlInString:
        return unexpected("in string literal (control characters must be escaped)");
      case JsonFault::badEscape:
        return unexpected("in string escape code");
      case JsonFault::badHexEscape:
        return unexpected("in \\u hexadecimal character escape");
      case JsonFault::badLiteral: {
        std::string context = "in literal ";
        context += skipper_.literal();
        context += " (expecting '";
        context += skipper_.expectedLetter();
        context += "')";
        return unexpected(context);
      }
      case JsonFault::badNumber:
        return unexpected("in numeric literal");
      case JsonFault::badFraction:
        return unexpected("after decimal point in numeric literal");
      case JsonFault::badExponent:
        return unexpected("in exponent of numeric literal");
    }
    assert(false);
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string key_;  // the current key, when it holds escapes
  JsonSkipper skipper_;
  Error error_;
};

}  // namespace

Result<FabricModJson> decodeFabricModJson(std::string_view text) {
  Result<FabricModJson> result;
  FabricModJson& record = result.value;
  const FieldBinding fields[] = {
      {"id", "id", &record.ID, {}},
      {"version", "version", &record.Version, {}},
      {"name", "name", &record.Name, {}},
  };
  result.err = Decoder(text).decodeDocument(fields, "fabric.mod.json");
  if (result.err) record = {};
  return result;
}

Result<QuiltModJson> decodeQuiltModJson(std::string_view text) {
  Result<QuiltModJson> result;
  QuiltModJson& record = result.value;
  auto& loader = record.QuiltLoader;
  const FieldBinding metadataFields[] = {
      {"name", "quilt_loader.metadata.name", &loader.Metadata.Name, {}},
  };
  const FieldBinding loaderFields[] = {
      {"id", "quilt_loader.id", &loader.ID, {}},
      {"version", "quilt_loader.version", &loader.Version, {}},
      {"metadata", "quilt_loader.metadata", nullptr, metadataFields},
  };
  const FieldBinding fields[] = {
      {"quilt_loader", "quilt_loader", nullptr, loaderFields},
  };
  result.err = Decoder(text).decodeDocument(fields, "quilt.mod.json");
  if (result.err) record = {};
  return result;
}
