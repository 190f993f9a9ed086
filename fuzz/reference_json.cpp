// reference_json.cpp - RFC 8259 by recursive descent into a tree, then binding from the tree.
#include "reference_json.h"

#include <utility>
#include <vector>

#include "reference_utf8.h"

namespace reference {
namespace {

// One node of the tree. For an object keys[i] names elements[i], so both vectors must grow
// together; an array leaves keys empty. Numbers stay text, so none can overflow or lose digits
// while being read.
struct Value {
  enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
  std::string text;               // a string's decoded value, a number's or boolean's spelling
  std::vector<std::string> keys;  // an object's member keys, in document order
  std::vector<Value> elements;    // an array's elements, or the values of an object's members
};

// A single cursor, at_, moves forward over text_ while each parse method fills the node its caller
// hands it. The first false unwinds the whole descent without recovery, leaving the tree half
// built, so the readers below use a tree only when the verdict is accepted.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  JsonVerdict parseDocument(Value& root) {
    skipBlanks();
    // Depth counts the containers open around a value, so the root starts at 0 and the outermost
    // bracket is checked as 1: 1000 nested arrays are read, and the 1001st sets tooDeep_.
    if (!parseValue(root, 0)) return tooDeep_ ? JsonVerdict::tooDeep : JsonVerdict::rejected;
    skipBlanks();
    // A valid value followed by more text is refused: for "1 2" the cursor stops at 2 of 3 bytes.
    return at_ == text_.size() ? JsonVerdict::accepted : JsonVerdict::rejected;
  }

 private:
  bool more() const { return at_ < text_.size(); }
  // Reads without a bounds check, so more() must have been true since the cursor last moved.
  char current() const { return text_[at_]; }
  bool take(char c) {
    if (!more() || current() != c) return false;
    ++at_;
    return true;
  }

  // RFC 8259 §2: ws = *( %x20 / %x09 / %x0A / %x0D )
  void skipBlanks() {
    while (more() &&
           (current() == ' ' || current() == '\t' || current() == '\n' || current() == '\r')) {
      ++at_;
    }
  }

  // Chooses the grammar rule from one character. Blanks must already be skipped, since a space
  // would fall through to the number case and fail there.
  bool parseValue(Value& value, size_t depth) {
    if (!more()) return false;
    switch (current()) {
      case '{':
        value.kind = Value::Kind::object;
        return parseObject(value, depth + 1);
      case '[':
        value.kind = Value::Kind::array;
        return parseArray(value, depth + 1);
      case '"':
        value.kind = Value::Kind::string;
        return parseString(value.text);
      case 't':
        value.kind = Value::Kind::boolean;
        value.text = "true";
        return word("true");
      case 'f':
        value.kind = Value::Kind::boolean;
        value.text = "false";
        return word("false");
      case 'n':
        value.kind = Value::Kind::null;
        return word("null");
      // Every other character is left to parseNumber, which refuses whatever does not begin with a
      // minus or a digit, so stray punctuation such as the "]" in "[1,]" ends here.
      default: {
        value.kind = Value::Kind::number;
        const size_t start = at_;
        const bool parsed = parseNumber();
        value.text = text_.substr(start, at_ - start);
        return parsed;
      }
    }
  }

  bool word(std::string_view w) {
    // substr shortens its result at the end of the text, so a cut-off "tru" compares unequal
    // instead of reading past the end. What follows the word is not looked at: in "truex" the word
    // passes and the x fails in the caller.
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  // RFC 8259 §4: object = begin-object [ member *( value-separator member ) ] end-object
  bool parseObject(Value& object, size_t depth) {
    // Checked before anything inside is read, so the recursion stays bounded and the verdict is
    // tooDeep even if the text is also malformed further on.
    if (depth > maxJsonDepth) {
      tooDeep_ = true;
      return false;
    }
    ++at_;
    skipBlanks();
    // Emptiness is settled before the loop; after a comma the loop demands another key, which is
    // why {"a":1,} is refused.
    if (take('}')) return true;
    for (;;) {
      skipBlanks();
      if (!more() || current() != '"') return false;
      std::string key;
      if (!parseString(key)) return false;
      skipBlanks();
      if (!take(':')) return false;
      skipBlanks();
      // A repeated key is stored again rather than merged, leaving the choice to the lookups:
      // lastMember takes the last one, bindObject visits them all.
      object.keys.push_back(std::move(key));
      object.elements.emplace_back();
      if (!parseValue(object.elements.back(), depth)) return false;
      skipBlanks();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  // RFC 8259 §5: array = begin-array [ value *( value-separator value ) ] end-array
  bool parseArray(Value& array, size_t depth) {
    if (depth > maxJsonDepth) {
      tooDeep_ = true;
      return false;
    }
    ++at_;
    skipBlanks();
    if (take(']')) return true;
    for (;;) {
      skipBlanks();
      array.elements.emplace_back();
      // The new element is parsed in place. The reference from back() stays valid because the
      // nested call grows only that element's own vectors, not this one.
      if (!parseValue(array.elements.back(), depth)) return false;
      skipBlanks();
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  // Returns how many digits were passed, possibly none; the caller decides whether zero is an
  // error.
  size_t digits() {
    const size_t start = at_;
    while (more() && isDigit(current())) ++at_;
    return at_ - start;
  }

  // RFC 8259 §6: number = [ minus ] int [ frac ] [ exp ]; int = zero / ( digit1-9 *DIGIT )
  bool parseNumber() {
    take('-');
    if (!more() || !isDigit(current())) return false;
    // A leading zero stands alone: in "01" the number ends after the 0, and the leftover 1 is then
    // refused by the caller, which expects a separator, a closing bracket or the end.
    if (!take('0')) digits();
    if (take('.') && digits() == 0) return false;
    if (take('e') || take('E')) {
      // Takes at most one sign, so "1e+-2" finds no digit after the plus and fails.
      if (!take('+')) take('-');
      if (digits() == 0) return false;
    }
    return true;
  }

  // Reads four hex digits as one UTF-16 unit, moving the cursor only on success. "00e9" builds up
  // as 0, 0, 14, then 14 * 16 + 9 = 233, U+00E9.
  bool hex4(char32_t& unit) {
    if (text_.size() - at_ < 4) return false;
    unit = 0;
    for (size_t i = 0; i < 4; ++i) {
      const char c = text_[at_ + i];
      unsigned digit;
      if (isDigit(c)) {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
      unit = unit * 16 + digit;
    }
    at_ += 4;
    return true;
  }

  // RFC 8259 §7. The tool's rules for text that names no character: a lone surrogate escape is
  // U+FFFD, and so is each byte that does not start a well-formed UTF-8 sequence (§8.1 asks for
  // UTF-8; the tool replaces rather than rejects).
  bool parseString(std::string& out) {
    // Steps over the opening quote, which the caller has already seen.
    ++at_;
    for (;;) {
      if (!more()) return false;
      const auto c = static_cast<unsigned char>(current());
      if (c == '"') {
        ++at_;
        return true;
      }
      // Raw control characters may appear in a string only as escapes.
      if (c < 0x20) return false;
      if (c == '\\') {
        ++at_;
        if (!more()) return false;
        const char e = current();
        ++at_;
        switch (e) {
          case '"':
          case '\\':
          case '/':
            out.push_back(e);
            break;
          case 'b':
            out.push_back('\b');
            break;
          case 'f':
            out.push_back('\f');
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
            break;
          case 'u': {
            char32_t unit;
            if (!hex4(unit)) return false;
            char32_t codePoint = unit;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
              codePoint = 0xFFFD;
            } else if (unit >= 0xD800 && unit <= 0xDBFF) {
              codePoint = 0xFFFD;
              // Only a well-formed low-surrogate escape pairs; anything else is read next.
              const size_t mark = at_;
              char32_t low;
              // The comma operator steps past the backslash and u before hex4 reads the digits, so
              // by the time a later condition fails the cursor may have moved two or six
              // characters.
              if (text_.substr(at_, 2) == "\\u" && (at_ += 2, hex4(low)) && low >= 0xDC00 &&
                  low <= 0xDFFF) {
                // Each half carries ten bits. For D83D DE00: 0x3D * 0x400 = 0xF400, plus 0x200 is
                // 0xF600, plus 0x10000 is U+1F600.
                codePoint = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
              } else {
                at_ = mark;
              }
            }
            putUtf8(out, codePoint);
            break;
          }
          default:
            return false;
        }
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++at_;
        continue;
      }
      char32_t codePoint;
      const size_t length = utf8SequenceAt(text_.substr(at_), codePoint);
      if (length == 0) {
        putUtf8(out, 0xFFFD);
        // Moves one byte only, so a broken sequence can give several replacements: E2 82 before
        // the closing quote yields two U+FFFD.
        ++at_;
      } else {
        out.append(text_.substr(at_, length));
        at_ += length;
      }
    }
  }

  std::string_view text_;
  // Never exceeds text_.size(), which keeps substr(at_) from throwing and the subtraction in hex4
  // from wrapping.
  size_t at_ = 0;
  // Tells the two kinds of failure apart once the descent has unwound to parseDocument.
  bool tooDeep_ = false;
};

// Whether `key` names the descriptor key `field` (lower-case ASCII) under Unicode simple case
// folding: ASCII letters fold to lower case, U+017F to "s", U+212A to "k"; nothing else outside
// ASCII folds into ASCII.
bool namesField(std::string_view key, std::string_view field) {
  std::string folded;
  while (!key.empty()) {
    char32_t codePoint;
    const size_t length = utf8SequenceAt(key, codePoint);
    if (length == 0) return false;
    key.remove_prefix(length);
    if (codePoint >= 'A' && codePoint <= 'Z') codePoint += 'a' - 'A';
    if (codePoint == 0x017F) codePoint = 's';
    if (codePoint == 0x212A) codePoint = 'k';
    if (codePoint >= 0x80) return false;
    folded.push_back(static_cast<char>(codePoint));
  }
  return folded == field;
}

// A string field takes a string, keeps its value on null, and refuses any other type.
bool bindString(const Value& value, std::string& field) {
  if (value.kind == Value::Kind::null) return true;
  if (value.kind != Value::Kind::string) return false;
  field = value.text;
  return true;
}

// Calls `member(key, value)` for each member of an object or nothing for null; false for any
// other type or when `member` refuses.
template <typename MemberFunction>
bool bindObject(const Value& value, MemberFunction member) {
  if (value.kind == Value::Kind::null) return true;
  if (value.kind != Value::Kind::object) return false;
  for (size_t i = 0; i < value.keys.size(); ++i) {
    if (!member(value.keys[i], value.elements[i])) return false;
  }
  return true;
}

// The nodes own their strings, so the tree does not depend on `text` once parsing is done.
JsonVerdict parse(std::string_view text, Value& root) { return Parser(text).parseDocument(root); }

// The value of the last member of `object` whose key is exactly `key`, its index in `at`; or
// nullptr when `object` is no object or has no such member.
const Value* lastMember(const Value* object, std::string_view key, size_t* at = nullptr) {
  // Accepting nullptr lets lookups be chained: a missing outer member simply makes the inner
  // lookup miss too.
  if (object == nullptr || object->kind != Value::Kind::object) return nullptr;
  for (size_t i = object->keys.size(); i-- > 0;) {
    if (object->keys[i] == key) {
      if (at != nullptr) *at = i;
      // Points into the tree, so it is valid only while the caller's root lives unchanged.
      return &object->elements[i];
    }
  }
  return nullptr;
}

// Gives nullptr both for a missing value and for one of another kind; the name readers take either
// as holding no names.
const std::vector<Value>* arrayElements(const Value* value) {
  return value != nullptr && value->kind == Value::Kind::array ? &value->elements : nullptr;
}

// Appends the tree in document order, recursing no deeper than the parser allowed. {"a":[1,"x"]}
// becomes {k1:a[1,s1:x,],}.
void writeCanonical(const Value& value, std::string& out) {
  switch (value.kind) {
    case Value::Kind::null:
      out += "null";
      return;
    case Value::Kind::boolean:
    case Value::Kind::number:
      out += value.text;
      return;
    case Value::Kind::string:
      // The length in front keeps content from passing for structure: the string "a,b" is written
      // s3:a,b and cannot be taken for two elements.
      out += "s" + std::to_string(value.text.size()) + ":" + value.text;
      return;
    case Value::Kind::array:
    case Value::Kind::object:
      out += value.kind == Value::Kind::array ? "[" : "{";
      for (size_t i = 0; i < value.elements.size(); ++i) {
        if (value.kind == Value::Kind::object) {
          out += "k" + std::to_string(value.keys[i].size()) + ":" + value.keys[i];
        }
        writeCanonical(value.elements[i], out);
        out += ",";
      }
      out += value.kind == Value::Kind::array ? "]" : "}";
      return;
  }
}

}  // namespace

JsonVerdict readJsonTree(std::string_view text, std::string& canonical) {
  Value root;
  const JsonVerdict verdict = parse(text, root);
  canonical.clear();
  if (verdict == JsonVerdict::accepted) writeCanonical(root, canonical);
  return verdict;
}

JsonVerdict readAtLauncherNames(std::string_view text, std::vector<std::string>& names) {
  Value root;
  const JsonVerdict verdict = parse(text, root);
  names.clear();
  if (verdict != JsonVerdict::accepted) return verdict;
  const auto* mods = arrayElements(lastMember(lastMember(&root, "launcher"), "mods"));
  if (mods == nullptr) return verdict;
  for (const Value& entry : *mods) {
    const Value* type = lastMember(&entry, "type");
    const Value* disabled = lastMember(&entry, "disabled");
    const Value* file = lastMember(&entry, "file");
    // Also passes over an entry that is no object, since lastMember then finds no type.
    if (type == nullptr || type->kind != Value::Kind::string || type->text != "mods") continue;
    // Only the boolean true disables an entry; the string "true" or a null does not.
    if (disabled != nullptr && disabled->kind == Value::Kind::boolean && disabled->text == "true") {
      continue;
    }
    if (file == nullptr) continue;
    // Reached only for entries that passed the filters above, so a non-string file in a disabled
    // entry does no harm. Names gathered before a rejection stay in `names`.
    if (file->kind != Value::Kind::string) return JsonVerdict::rejected;
    names.push_back(file->text);
  }
  return verdict;
}

JsonVerdict readCurseForgeNames(std::string_view text, std::vector<std::string>& names) {
  Value root;
  const JsonVerdict verdict = parse(text, root);
  names.clear();
  if (verdict != JsonVerdict::accepted) return verdict;
  const auto* addons = arrayElements(lastMember(&root, "installedAddons"));
  if (addons == nullptr) return verdict;
  for (const Value& entry : *addons) {
    // Positions within the entry itself: innerAt is that of "installedFile", not of the name
    // inside it, so the two can be compared. Each is set only when its member is found.
    size_t outerAt = 0, innerAt = 0;
    const Value* outer = lastMember(&entry, "fileNameOnDisk", &outerAt);
    const Value* inner =
        lastMember(lastMember(&entry, "installedFile", &innerAt), "fileNameOnDisk");
    // A JSON null is a present member of the wrong kind here and rejects the text, whereas an
    // absent member is nullptr and is skipped.
    if ((outer != nullptr && outer->kind != Value::Kind::string) ||
        (inner != nullptr && inner->kind != Value::Kind::string)) {
      return JsonVerdict::rejected;
    }
    // Both stand in one entry: in text order, by the members that hold them.
    if (outer != nullptr && inner != nullptr && innerAt < outerAt) std::swap(outer, inner);
    // After a swap `outer` is simply whichever name comes first in the text. Both are added, even
    // when they are equal.
    if (outer != nullptr) names.push_back(outer->text);
    if (inner != nullptr) names.push_back(inner->text);
  }
  return verdict;
}

JsonVerdict readFabricJson(std::string_view text, DescriptorFields& fields) {
  Value root;
  const JsonVerdict verdict = parse(text, root);
  if (verdict != JsonVerdict::accepted) return verdict;
  // Cleared only once the text has parsed, so a syntax error leaves the caller's fields as they
  // were, while a refused binding can leave them partly filled.
  fields = {};
  // Members bind in document order, so the last string given for a repeated key wins and a later
  // null does not erase it. A root of null binds nothing and is accepted.
  const bool bound = bindObject(root, [&](const std::string& key, const Value& value) {
    if (namesField(key, "id")) return bindString(value, fields.id);
    if (namesField(key, "version")) return bindString(value, fields.version);
    if (namesField(key, "name")) return bindString(value, fields.name);
    // Keys outside the three are accepted with a value of whatever type.
    return true;
  });
  return bound ? JsonVerdict::accepted : JsonVerdict::rejected;
}

JsonVerdict readQuiltJson(std::string_view text, DescriptorFields& fields) {
  Value root;
  const JsonVerdict verdict = parse(text, root);
  if (verdict != JsonVerdict::accepted) return verdict;
  fields = {};
  // The callbacks are built from the innermost object outwards, as each captures the next inner
  // one by reference; all write to the same `fields`.
  auto metadata = [&](const std::string& key, const Value& value) {
    return namesField(key, "name") ? bindString(value, fields.name) : true;
  };
  auto loader = [&](const std::string& key, const Value& value) {
    if (namesField(key, "id")) return bindString(value, fields.id);
    if (namesField(key, "version")) return bindString(value, fields.version);
    if (namesField(key, "metadata")) return bindObject(value, metadata);
    return true;
  };
  const bool bound = bindObject(root, [&](const std::string& key, const Value& value) {
    // A repeated "quilt_loader" adds to the earlier one instead of replacing it: if the first
    // gives an id and the second only a version, both are kept.
    return namesField(key, "quilt_loader") ? bindObject(value, loader) : true;
  });
  return bound ? JsonVerdict::accepted : JsonVerdict::rejected;
}

}  // namespace reference
