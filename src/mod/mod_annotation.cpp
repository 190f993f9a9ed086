// mod_annotation.cpp - finds Forge's @Mod annotation in a class file and reads its strings.
#include "mod/mod_annotation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "text/utf8.h"

#if defined(__SSE2__) && !defined(MODTIDY_NO_SIMD)
#include <emmintrin.h>
#endif

namespace {

constexpr std::string_view forgeModType = "Lnet/minecraftforge/fml/common/Mod;";
constexpr std::string_view cpwModType = "Lcpw/mods/fml/common/Mod;";
// The part both descriptors end in, searched for first; what precedes it tells them apart.
constexpr std::string_view modTypeTail = "/fml/common/Mod;";

// JVMS 4.4, Table 4.4-B: the constant pool tags, each named for the structure it begins
// (CONSTANT_Utf8_info: utf8Info), as the bare words float, long, double and class are C++'s.
enum Tag : uint8_t {
  unusable = 0,  // the second slot of a Long or Double (JVMS 4.4.5), and slot 0
  utf8Info = 1,
  integerInfo = 3,
  floatInfo = 4,
  longInfo = 5,
  doubleInfo = 6,
  classInfo = 7,
  stringInfo = 8,
  fieldrefInfo = 9,
  methodrefInfo = 10,
  interfaceMethodrefInfo = 11,
  nameAndTypeInfo = 12,
  methodHandleInfo = 15,
  methodTypeInfo = 16,
  dynamicInfo = 17,
  invokeDynamicInfo = 18,
  moduleInfo = 19,
  packageInfo = 20,
};

const char* tagName(uint8_t tag) {
  switch (tag) {
    case utf8Info:
      return "a Utf8";
    case integerInfo:
      return "an Integer";
    case floatInfo:
      return "a Float";
    case longInfo:
      return "a Long";
    case doubleInfo:
      return "a Double";
    case classInfo:
      return "a Class";
    case stringInfo:
      return "a String";
    case fieldrefInfo:
      return "a Fieldref";
    case methodrefInfo:
      return "a Methodref";
    case interfaceMethodrefInfo:
      return "an InterfaceMethodref";
    case nameAndTypeInfo:
      return "a NameAndType";
    case methodHandleInfo:
      return "a MethodHandle";
    case methodTypeInfo:
      return "a MethodType";
    case dynamicInfo:
      return "a Dynamic";
    case invokeDynamicInfo:
      return "an InvokeDynamic";
    case moduleInfo:
      return "a Module";
    case packageInfo:
      return "a Package";
    default:
      return "the second slot of a Long or Double";
  }
}

// JVMS 4.7.16.1 sets no limit on how deeply annotations and arrays nest; javac writes arrays of
// one dimension and annotation types cannot nest themselves, so real classes stay a few levels
// deep. The limit bounds the skipping stack.
constexpr size_t maxNesting = 256;

// A forward reader over the class file's bytes; `section` names the part being read, for the
// text of a truncation.
struct Reader {
  std::string_view bytes;
  size_t pos = 0;
  const char* section = "the header";

  size_t left() const { return bytes.size() - pos; }
  bool has(size_t count) const { return left() >= count; }
  Error truncated() const { return {std::string("truncated in ") + section}; }

  // Each reads a big-endian value (JVMS 4.1: u1, u2, u4), or fails at the end of the bytes.
  bool u1(uint8_t& out) {
    if (!has(1)) return false;
    out = static_cast<uint8_t>(bytes[pos]);
    pos += 1;
    return true;
  }
  bool u2(uint16_t& out) {
    if (!has(2)) return false;
    out = static_cast<uint16_t>(static_cast<uint8_t>(bytes[pos]) << 8 |
                                static_cast<uint8_t>(bytes[pos + 1]));
    pos += 2;
    return true;
  }
  bool u4(uint32_t& out) {
    if (!has(4)) return false;
    out = 0;
    for (size_t i = 0; i < 4; ++i) out = out << 8 | static_cast<uint8_t>(bytes[pos + i]);
    pos += 4;
    return true;
  }
  bool skip(size_t count) {
    if (!has(count)) return false;
    pos += count;
    return true;
  }
};

// The constant pool as laid out: each entry's tag and the offset of its body (after the tag).
struct ConstantPool {
  std::vector<uint8_t> tags;
  std::vector<uint32_t> offsets;
  std::string_view bytes;

  // The count as the class records it: the entries are 1 to count - 1.
  size_t count() const { return tags.size(); }

  // Checks that `index` names an entry of tag `tag`; `what` words the referrer for the error.
  Error expect(uint16_t index, uint8_t tag, const std::function<std::string()>& what) const {
    if (index == 0 || index >= count()) {
      return {what() + " refers to entry " + std::to_string(index) +
              ", outside the constant pool (entries 1 to " + std::to_string(count() - 1) + ")"};
    }
    if (tags[index] != tag) {
      return {what() + " refers to entry " + std::to_string(index) + ", " + tagName(tags[index]) +
              ", where " + tagName(tag) + " belongs"};
    }
    return {};
  }

  // The bytes of the Utf8 entry `index`, which expect() has checked.
  std::string_view utf8(uint16_t index) const {
    const size_t offset = offsets[index];
    const size_t length = static_cast<size_t>(static_cast<uint8_t>(bytes[offset]) << 8 |
                                              static_cast<uint8_t>(bytes[offset + 1]));
    return bytes.substr(offset + 2, length);
  }
};

std::string entryText(size_t index) { return "constant pool entry " + std::to_string(index); }

// Reads the constant pool (JVMS 4.4): every entry's size by its tag, Long and Double taking two
// slots (4.4.5), then every reference between entries checked in range and of its tag, as the
// JVM's format check does (4.8) before it loads the class that Forge loads for its @Mod.
Error readConstantPool(Reader& in, ConstantPool& pool) {
  in.section = "the header";
  uint16_t count = 0;
  if (!in.u2(count)) return in.truncated();
  if (count == 0) return {"the constant pool count is 0"};
  in.section = "the constant pool";
  // Every slot takes at least 3 bytes, so a count the bytes cannot hold is refused before the
  // tables are sized by it.
  if (in.left() / 3 < size_t{count} - 1) return in.truncated();
  pool.bytes = in.bytes;
  pool.tags.assign(count, unusable);
  pool.offsets.assign(count, 0);
  for (size_t index = 1; index < count; ++index) {
    uint8_t tag = 0;
    if (!in.u1(tag)) return in.truncated();
    pool.tags[index] = tag;
    pool.offsets[index] = static_cast<uint32_t>(in.pos);
    size_t size = 0;
    switch (tag) {
      case utf8Info: {
        uint16_t length = 0;
        if (!in.u2(length)) return in.truncated();
        size = length;
        break;
      }
      case methodHandleInfo:
        size = 3;
        break;
      case classInfo:
      case stringInfo:
      case methodTypeInfo:
      case moduleInfo:
      case packageInfo:
        size = 2;
        break;
      case integerInfo:
      case floatInfo:
      case fieldrefInfo:
      case methodrefInfo:
      case interfaceMethodrefInfo:
      case nameAndTypeInfo:
      case dynamicInfo:
      case invokeDynamicInfo:
        size = 4;
        break;
      case longInfo:
      case doubleInfo:
        // JVMS 4.4.5: the next slot is unusable; a pool whose last slot begins one is malformed.
        if (index + 1 >= count) {
          return {entryText(index) + ", " + tagName(tag) + ", takes two slots and is the last"};
        }
        size = 8;
        ++index;  // tags[index] stays unusable
        break;
      default:
        return {entryText(index) + " has an unknown tag " + std::to_string(tag)};
    }
    if (!in.skip(size)) return in.truncated();
  }

  for (size_t index = 1; index < count; ++index) {
    const uint8_t tag = pool.tags[index];
    if (tag == utf8Info || tag == unusable || tag == integerInfo || tag == floatInfo ||
        tag == longInfo || tag == doubleInfo) {
      continue;
    }
    Reader body{in.bytes, pool.offsets[index]};
    uint16_t first = 0, second = 0;
    uint8_t kind = 0;
    if (tag == methodHandleInfo) (void)body.u1(kind);  // in bounds: the first pass sized it
    (void)body.u2(first);
    const auto what = [index] { return entryText(index); };
    Error err;
    switch (tag) {
      case classInfo:
      case stringInfo:
      case methodTypeInfo:
      case moduleInfo:
      case packageInfo:
        err = pool.expect(first, utf8Info, what);
        break;
      case fieldrefInfo:
      case methodrefInfo:
      case interfaceMethodrefInfo:
        (void)body.u2(second);
        err = pool.expect(first, classInfo, what);
        if (!err) err = pool.expect(second, nameAndTypeInfo, what);
        break;
      case nameAndTypeInfo:
        (void)body.u2(second);
        err = pool.expect(first, utf8Info, what);
        if (!err) err = pool.expect(second, utf8Info, what);
        break;
      case dynamicInfo:
      case invokeDynamicInfo:
        // Its first index names a bootstrap method of the BootstrapMethods attribute, not an
        // entry of the pool.
        (void)body.u2(second);
        err = pool.expect(second, nameAndTypeInfo, what);
        break;
      case methodHandleInfo: {
        // JVMS 4.4.8: reference_kind 1 to 9; 1-4 name a Fieldref, 5 and 8 a Methodref, 6, 7 and
        // 9 a Methodref or InterfaceMethodref (before version 52, 6 and 7 only a Methodref;
        // either is taken here), 9 an InterfaceMethodref.
        if (kind < 1 || kind > 9) {
          return {entryText(index) + ", a MethodHandle, has reference kind " +
                  std::to_string(kind) + " outside 1 to 9"};
        }
        if (kind <= 4) {
          err = pool.expect(first, fieldrefInfo, what);
        } else if (kind == 5 || kind == 8) {
          err = pool.expect(first, methodrefInfo, what);
        } else if (kind == 9) {
          err = pool.expect(first, interfaceMethodrefInfo, what);
        } else if (first == 0 || first >= count || pool.tags[first] != interfaceMethodrefInfo) {
          err = pool.expect(first, methodrefInfo, what);
        }
        break;
      }
      default:
        break;
    }
    if (err) return err;
  }
  return {};
}

// Decodes modified UTF-8 (JVMS 4.4.7) into standard UTF-8: the two bytes C0 80 are U+0000; a
// supplementary character, written as its two surrogates in three bytes each, becomes one
// four-byte sequence. A surrogate without its partner (a Java string may hold one) becomes
// U+FFFD, as the descriptors' lone surrogate escapes do. Refused: a zero byte and a byte F0 to
// FF (JVMS 4.4.7: "No byte may have the value (byte)0 or lie in the range (byte)0xf0 to
// (byte)0xff"), a stray continuation byte, a truncated sequence, and a form longer than the one
// JVMS 4.4.7 gives the code point (C0 80 being U+0000's).
Result<std::string> decodeModifiedUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const auto continuation = [&](size_t i) {
    return i < bytes.size() && (byteAt(i) & 0xC0) == 0x80;
  };
  // Reads the three-byte sequence at i, or returns false.
  const auto threeBytes = [&](size_t i, char32_t& unit) {
    if ((byteAt(i) & 0xF0) != 0xE0 || !continuation(i + 1) || !continuation(i + 2)) return false;
    unit = char32_t{byteAt(i) & 0x0Fu} << 12 | char32_t{byteAt(i + 1) & 0x3Fu} << 6 |
           char32_t{byteAt(i + 2) & 0x3Fu};
    return unit >= 0x800;
  };
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t lead = byteAt(i);
    const auto invalid = [&] { return Error{"not modified UTF-8 at byte " + std::to_string(i)}; };
    if (lead >= 0x01 && lead <= 0x7F) {
      out += static_cast<char>(lead);
      ++i;
    } else if ((lead & 0xE0) == 0xC0) {
      if (!continuation(i + 1)) return {{}, invalid()};
      const char32_t unit = char32_t{lead & 0x1Fu} << 6 | char32_t{byteAt(i + 1) & 0x3Fu};
      if (unit < 0x80 && unit != 0) return {{}, invalid()};
      appendUtf8(out, unit);
      i += 2;
    } else if ((lead & 0xF0) == 0xE0) {
      char32_t unit = 0;
      if (!threeBytes(i, unit)) return {{}, invalid()};
      i += 3;
      char32_t low = 0;
      if (unit >= 0xD800 && unit <= 0xDBFF && i < bytes.size() && threeBytes(i, low) &&
          low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 3;
      } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        appendUtf8(out, 0xFFFD);
      } else {
        appendUtf8(out, unit);
      }
    } else {
      return {{}, invalid()};
    }
  }
  return {std::move(out), {}};
}

// Reads past one element_value (JVMS 4.7.16.1) and all it holds, checking each index's tag:
// nested annotations and arrays are walked with a stack of the values each has left, never by
// recursion.
Error skipElementValue(Reader& in, const ConstantPool& pool) {
  struct Level {
    uint16_t left;  // values still to read at this level
    bool pairs;     // the values of an annotation: each follows its element_name_index
  };
  std::array<Level, maxNesting> levels;
  size_t depth = 0;
  levels[depth++] = {1, false};
  const auto what = [] { return std::string("an annotation's element value"); };
  while (depth > 0) {
    Level& level = levels[depth - 1];
    if (level.left == 0) {
      --depth;
      continue;
    }
    --level.left;
    uint16_t index = 0;
    if (level.pairs) {
      if (!in.u2(index)) return in.truncated();
      if (Error err = pool.expect(index, utf8Info, [] { return std::string("an element name"); }))
        return err;
    }
    uint8_t tag = 0;
    if (!in.u1(tag)) return in.truncated();
    uint8_t constantTag = utf8Info;
    switch (tag) {
      case 'B':
      case 'C':
      case 'I':
      case 'S':
      case 'Z':
        constantTag = integerInfo;
        break;
      case 'D':
        constantTag = doubleInfo;
        break;
      case 'F':
        constantTag = floatInfo;
        break;
      case 'J':
        constantTag = longInfo;
        break;
      case 's':
      case 'c':
        break;
      case 'e':
        if (!in.u2(index)) return in.truncated();
        if (Error err = pool.expect(index, utf8Info, what)) return err;
        break;
      case '@':
      case '[': {
        if (tag == '@') {
          if (!in.u2(index)) return in.truncated();
          if (Error err = pool.expect(index, utf8Info, what)) return err;
        }
        uint16_t count = 0;
        if (!in.u2(count)) return in.truncated();
        if (depth == maxNesting) {
          return {"annotations nested deeper than " + std::to_string(maxNesting) + " levels"};
        }
        levels[depth++] = {count, tag == '@'};
        continue;
      }
      default:
        return {"an annotation's element value has an unknown tag " + std::to_string(tag)};
    }
    if (!in.u2(index)) return in.truncated();
    if (Error err = pool.expect(index, constantTag, what)) return err;
  }
  return {};
}

// Reads one annotation (JVMS 4.7.16). When it is the first @Mod, stores its string elements in
// `found`; of elements named twice the last counts, as Forge's map of them keeps it.
Error readAnnotation(Reader& in, const ConstantPool& pool, std::optional<ModAnnotation>& found) {
  uint16_t typeIndex = 0, pairs = 0;
  if (!in.u2(typeIndex)) return in.truncated();
  if (Error err =
          pool.expect(typeIndex, utf8Info, [] { return std::string("an annotation type"); }))
    return err;
  const std::string_view type = pool.utf8(typeIndex);
  const bool isMod = !found && (type == forgeModType || type == cpwModType);
  if (isMod) found.emplace();
  if (!in.u2(pairs)) return in.truncated();
  for (size_t pair = 0; pair < pairs; ++pair) {
    if (!isMod) {
      uint16_t nameIndex = 0;
      if (!in.u2(nameIndex)) return in.truncated();
      if (Error err =
              pool.expect(nameIndex, utf8Info, [] { return std::string("an element name"); }))
        return err;
      if (Error err = skipElementValue(in, pool)) return err;
      continue;
    }
    uint16_t nameIndex = 0;
    if (!in.u2(nameIndex)) return in.truncated();
    if (Error err = pool.expect(nameIndex, utf8Info, [] { return std::string("an element name"); }))
      return err;
    const std::string_view name = pool.utf8(nameIndex);
    std::string* field = name == "modid"     ? &found->ModID
                         : name == "name"    ? &found->Name
                         : name == "version" ? &found->Version
                                             : nullptr;
    if (field != nullptr && in.has(1) && in.bytes[in.pos] == 's') {
      uint16_t valueIndex = 0;
      in.pos += 1;
      if (!in.u2(valueIndex)) return in.truncated();
      const std::string element = "the @Mod element " + std::string(name);
      if (Error err = pool.expect(valueIndex, utf8Info, [&] { return element; })) return err;
      auto [text, err] = decodeModifiedUtf8(pool.utf8(valueIndex));
      if (err) return {element + " is " + err.text};
      *field = std::move(text);
      continue;
    }
    if (field != nullptr) field->clear();  // a value of another type: not a string
    if (Error err = skipElementValue(in, pool)) return err;
  }
  return {};
}

// Reads a RuntimeVisibleAnnotations attribute's body (JVMS 4.7.16), which must be exactly its
// annotations.
Error readAnnotations(std::string_view body, const ConstantPool& pool,
                      std::optional<ModAnnotation>& found) {
  Reader in{
      pool.bytes.substr(0, static_cast<size_t>(body.data() + body.size() - pool.bytes.data())),
      static_cast<size_t>(body.data() - pool.bytes.data()),
      "the RuntimeVisibleAnnotations attribute"};
  uint16_t count = 0;
  if (!in.u2(count)) return in.truncated();
  for (size_t i = 0; i < count; ++i) {
    if (Error err = readAnnotation(in, pool, found)) return err;
  }
  if (in.left() != 0) {
    return {"the RuntimeVisibleAnnotations attribute has " + std::to_string(in.left()) +
            " bytes after its annotations"};
  }
  return {};
}

// Reads an attributes table (JVMS 4.7): each attribute_name_index a Utf8, each length within
// the bytes. Calls `each` with the name and body of every attribute.
Error readAttributes(Reader& in, const ConstantPool& pool,
                     const std::function<Error(std::string_view, std::string_view)>& each) {
  uint16_t count = 0;
  if (!in.u2(count)) return in.truncated();
  for (size_t i = 0; i < count; ++i) {
    uint16_t nameIndex = 0;
    uint32_t length = 0;
    if (!in.u2(nameIndex)) return in.truncated();
    if (Error err =
            pool.expect(nameIndex, utf8Info, [] { return std::string("an attribute name"); }))
      return err;
    if (!in.u4(length) || !in.has(length)) return in.truncated();
    const std::string_view body = in.bytes.substr(in.pos, length);
    in.pos += length;
    if (each) {
      if (Error err = each(pool.utf8(nameIndex), body)) return err;
    }
  }
  return {};
}

// Reads past the fields or the methods (JVMS 4.5, 4.6): their names and descriptors checked as
// Utf8 entries, their attributes skipped.
Error skipMembers(Reader& in, const ConstantPool& pool, const char* section) {
  in.section = section;
  uint16_t count = 0;
  if (!in.u2(count)) return in.truncated();
  const auto what = [section] { return std::string("a member of ") + section; };
  for (size_t i = 0; i < count; ++i) {
    uint16_t nameIndex = 0, descriptorIndex = 0;
    if (!in.skip(2) || !in.u2(nameIndex) || !in.u2(descriptorIndex)) return in.truncated();
    if (Error err = pool.expect(nameIndex, utf8Info, what)) return err;
    if (Error err = pool.expect(descriptorIndex, utf8Info, what)) return err;
    if (Error err = readAttributes(in, pool, nullptr)) return err;
  }
  return {};
}

}  // namespace

bool mayHoldModAnnotation(std::string_view classFile) {
  // Whether the tail found at `at` ends one of the two descriptors.
  const auto descriptorAt = [classFile](size_t at) {
    const std::string_view before = classFile.substr(0, at);
    return before.ends_with(forgeModType.substr(0, forgeModType.size() - modTypeTail.size())) ||
           before.ends_with(cpwModType.substr(0, cpwModType.size() - modTypeTail.size()));
  };
  size_t from = 0;  // where the tail may begin that no look has passed over yet
#if defined(__SSE2__) && !defined(MODTIDY_NO_SIMD)
  // Sixteen places at a time, by two of the tail's bytes that are rare together in a class,
  // its 'f' and its 'M', eleven bytes apart: the bytes at q.. are matched against 'f' and those
  // at q + 11.. against 'M', and only a place with both is compared whole.
  constexpr size_t fAt = 1, mAt = 12;
  static_assert(modTypeTail[fAt] == 'f' && modTypeTail[mAt] == 'M');
  const __m128i f = _mm_set1_epi8('f'), m = _mm_set1_epi8('M');
  const char* bytes = classFile.data();
  size_t q = fAt;
  for (; q + (mAt - fAt) + 16 <= classFile.size(); q += 16) {
    const __m128i atF = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + q));
    const __m128i atM = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + q + mAt - fAt));
    auto both = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(atF, f), _mm_cmpeq_epi8(atM, m))));
    while (both != 0) {
      const size_t at = q + static_cast<size_t>(std::countr_zero(both)) - fAt;
      if (classFile.substr(at, modTypeTail.size()) == modTypeTail && descriptorAt(at)) return true;
      both &= both - 1;
    }
  }
  from = q - fAt;
#endif
  static const std::boyer_moore_horspool_searcher searcher(modTypeTail.begin(), modTypeTail.end());
  auto next = classFile.begin() + static_cast<std::ptrdiff_t>(from);
  while (true) {
    const auto hit = std::search(next, classFile.end(), searcher);
    if (hit == classFile.end()) return false;
    if (descriptorAt(static_cast<size_t>(hit - classFile.begin()))) return true;
    next = hit + 1;
  }
}

Result<std::optional<ModAnnotation>> readModAnnotation(std::string_view classFile) {
  // JVMS 4.1: magic, minor_version, major_version, then the constant pool. Every version is
  // read alike: the tags that later versions added are sized as any other.
  Reader in{classFile};
  uint32_t magic = 0;
  if (!in.u4(magic) || !in.skip(4)) return {std::nullopt, in.truncated()};
  if (magic != 0xCAFEBABE) {
    char text[64];
    std::snprintf(text, sizeof text, "not a class file: its magic is 0x%08X", magic);
    return {std::nullopt, {text}};
  }
  ConstantPool pool;
  if (Error err = readConstantPool(in, pool)) return {std::nullopt, err};

  // access_flags, this_class, super_class (0 for java/lang/Object alone), interfaces.
  in.section = "the class's names";
  uint16_t thisClass = 0, superClass = 0, interfaces = 0;
  if (!in.skip(2) || !in.u2(thisClass) || !in.u2(superClass) || !in.u2(interfaces)) {
    return {std::nullopt, in.truncated()};
  }
  if (Error err = pool.expect(thisClass, classInfo, [] { return std::string("this_class"); }))
    return {std::nullopt, err};
  if (superClass != 0) {
    if (Error err = pool.expect(superClass, classInfo, [] { return std::string("super_class"); }))
      return {std::nullopt, err};
  }
  in.section = "the interfaces";
  for (size_t i = 0; i < interfaces; ++i) {
    uint16_t index = 0;
    if (!in.u2(index)) return {std::nullopt, in.truncated()};
    if (Error err = pool.expect(index, classInfo, [] { return std::string("an interface"); }))
      return {std::nullopt, err};
  }
  if (Error err = skipMembers(in, pool, "the fields")) return {std::nullopt, err};
  if (Error err = skipMembers(in, pool, "the methods")) return {std::nullopt, err};

  in.section = "the attributes";
  std::optional<ModAnnotation> found;
  bool annotationsSeen = false;
  Error err = readAttributes(in, pool, [&](std::string_view name, std::string_view body) -> Error {
    if (name != "RuntimeVisibleAnnotations") return {};
    // JVMS 4.7.16: at most one in a ClassFile's attributes.
    if (annotationsSeen) return {"two RuntimeVisibleAnnotations attributes"};
    annotationsSeen = true;
    return readAnnotations(body, pool, found);
  });
  if (err) return {std::nullopt, err};
  // JVMS 4.8: the class file ends with its attributes.
  if (in.left() != 0) {
    return {std::nullopt, {std::to_string(in.left()) + " bytes after the class's attributes"}};
  }
  return {std::move(found), {}};
}
