// class_file_writer.cpp - writes class files for the tests, entry by entry.
#include "testing/class_file_writer.h"

#include <bit>

#include "text/utf8.h"

namespace {

// Builds a class file in memory as separate byte strings, one each for the constant pool,
// interfaces, fields, methods and class attributes, which bytes() joins behind their counts.
// Whatever names a text or number first adds it to the pool through entry() and then writes the
// returned index into its own section, so the order of calls fixes the indexes. ElementValue and
// Annotation are plain descriptions of an annotation, and reach the pool only when writeAnnotation
// walks them.
void putU1(std::string& out, unsigned value) { out += static_cast<char>(value & 0xFF); }
// Class files are big-endian, so the high byte goes first: 0x1234 becomes 12 34. Bits above the
// low sixteen are dropped, as putU1 masks each byte.
void putU2(std::string& out, unsigned value) {
  putU1(out, value >> 8);
  putU1(out, value);
}
void putU4(std::string& out, uint32_t value) {
  putU2(out, value >> 16);
  putU2(out, value & 0xFFFF);
}
void putU8(std::string& out, uint64_t value) {
  putU4(out, static_cast<uint32_t>(value >> 32));
  putU4(out, static_cast<uint32_t>(value));
}

}  // namespace

ElementValue ElementValue::string(std::string_view bytes) {
  ElementValue v;
  v.tag = 's';
  v.text = bytes;
  return v;
}
// The tag is the caller's because byte, char, short, int and boolean values all refer to an
// Integer entry and differ only in this letter.
ElementValue ElementValue::integer(int32_t value, char tag) {
  ElementValue v;
  v.tag = tag;
  v.number = value;
  return v;
}
ElementValue ElementValue::longValue(int64_t value) {
  ElementValue v;
  v.tag = 'J';
  v.number = value;
  return v;
}
// Keeps the bit pattern and not a converted number, so negative zero and a NaN's payload can be
// told apart in the pool.
ElementValue ElementValue::doubleValue(double value) {
  ElementValue v;
  v.tag = 'D';
  v.number = static_cast<int64_t>(std::bit_cast<uint64_t>(value));
  return v;
}
// The 32 bits are widened without a sign and narrowed again by writeElementValue: 1.0f is carried
// as 0x3F800000.
ElementValue ElementValue::floatValue(float value) {
  ElementValue v;
  v.tag = 'F';
  v.number = std::bit_cast<uint32_t>(value);
  return v;
}
ElementValue ElementValue::classValue(std::string_view descriptor) {
  ElementValue v;
  v.tag = 'c';
  v.text = descriptor;
  return v;
}
ElementValue ElementValue::enumValue(std::string_view type, std::string_view constant) {
  ElementValue v;
  v.tag = 'e';
  v.enumType = type;
  v.text = constant;
  return v;
}
ElementValue ElementValue::array(std::vector<ElementValue> values) {
  ElementValue v;
  v.tag = '[';
  v.values = std::move(values);
  return v;
}
ElementValue ElementValue::annotation(Annotation value) {
  ElementValue v;
  v.tag = '@';
  v.nested.push_back(std::move(value));
  return v;
}

std::string modifiedUtf8(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = 0;
    // A length of 0 means that no character could be decoded here; one byte is copied and decoding
    // resumes at the next, so the loop advances either way.
    const size_t length = decodeUtf8(utf8.substr(i), c);
    if (length == 0) {
      out += utf8[i++];
      continue;
    }
    i += length;
    if (c == 0) {
      out += "\xC0\x80";
    } else if (c >= 0x10000) {
      // For U+1F600, the offset 0xF600 gives 0x3D from its high bits and 0x200 from its low ten,
      // so the surrogates are D83D and DE00.
      appendUtf8(out, 0xD800 + ((c - 0x10000) >> 10));  // three bytes each, as WTF-8 writes them
      appendUtf8(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      appendUtf8(out, c);
    }
  }
  return out;
}

// Each classInfo call adds a Utf8 entry and then a Class entry, so these take indexes 1 to 4 and
// the first entry a test adds gets 5.
ClassFileWriter::ClassFileWriter(std::string_view name) {
  thisClass_ = classInfo(name);
  superClass_ = classInfo("java/lang/Object");
}

// The body is appended unchecked, so it must already hold the layout its tag calls for unless a
// test wants it malformed. With two slots the index after the entry stays unused: a Long at 5 puts
// the next entry at 7.
uint16_t ClassFileWriter::entry(uint8_t tag, std::string_view body, unsigned slots) {
  putU1(pool_, tag);
  pool_ += body;
  const uint16_t index = next_;
  next_ = static_cast<uint16_t>(next_ + slots);
  return index;
}

// The bytes go in as given behind their length in bytes; text with a NUL or a supplementary
// character needs modifiedUtf8 first.
uint16_t ClassFileWriter::utf8(std::string_view bytes) {
  std::string body;
  putU2(body, static_cast<unsigned>(bytes.size()));
  body += bytes;
  return entry(1, body);
}
uint16_t ClassFileWriter::integer(int32_t value) {
  std::string body;
  putU4(body, static_cast<uint32_t>(value));
  return entry(3, body);
}
uint16_t ClassFileWriter::floatBits(uint32_t bits) {
  std::string body;
  putU4(body, bits);
  return entry(4, body);
}
uint16_t ClassFileWriter::longValue(int64_t value) {
  std::string body;
  putU8(body, static_cast<uint64_t>(value));
  return entry(5, body, 2);
}
uint16_t ClassFileWriter::doubleBits(uint64_t bits) {
  std::string body;
  putU8(body, bits);
  return entry(6, body, 2);
}
// The name's entry has to exist before its index can be written, so the returned index is one
// above the name's.
uint16_t ClassFileWriter::classInfo(std::string_view name) {
  const uint16_t nameIndex = utf8(name);
  std::string body;
  putU2(body, nameIndex);
  return entry(7, body);
}
uint16_t ClassFileWriter::string(std::string_view bytes) {
  const uint16_t textIndex = utf8(bytes);
  std::string body;
  putU2(body, textIndex);
  return entry(8, body);
}
uint16_t ClassFileWriter::nameAndType(std::string_view name, std::string_view descriptor) {
  // The declarators are evaluated from left to right, so the name's entry comes before the
  // descriptor's.
  const uint16_t nameIndex = utf8(name), descriptorIndex = utf8(descriptor);
  std::string body;
  putU2(body, nameIndex);
  putU2(body, descriptorIndex);
  return entry(12, body);
}
// Adds six entries: the owner's name and Class, the method's name, descriptor and NameAndType,
// then the Methodref. As the first call on a new writer they take 5 to 10, and 10 is returned.
uint16_t ClassFileWriter::methodref(std::string_view owner, std::string_view name,
                                    std::string_view descriptor) {
  const uint16_t ownerIndex = classInfo(owner), nat = nameAndType(name, descriptor);
  std::string body;
  putU2(body, ownerIndex);
  putU2(body, nat);
  return entry(10, body);
}

// Fields and methods share this layout. The result belongs to this writer alone, since it holds
// indexes into its pool; any index inside an attribute's raw body must likewise come from an
// earlier call on the same writer.
std::string ClassFileWriter::member(std::string_view name, std::string_view descriptor,
                                    const std::vector<Attribute>& attributes) {
  std::string out;
  putU2(out, 0x0001);  // ACC_PUBLIC
  putU2(out, utf8(name));
  putU2(out, utf8(descriptor));
  putU2(out, static_cast<unsigned>(attributes.size()));
  for (const Attribute& attribute : attributes) {
    putU2(out, utf8(attribute.name));
    putU4(out, static_cast<uint32_t>(attribute.body.size()));
    out += attribute.body;
  }
  return out;
}

ClassFileWriter& ClassFileWriter::interface(std::string_view name) {
  putU2(interfaces_, classInfo(name));
  ++interfaceCount_;
  return *this;
}

ClassFileWriter& ClassFileWriter::field(std::string_view name, std::string_view descriptor,
                                        const std::vector<Attribute>& attributes) {
  fields_ += member(name, descriptor, attributes);
  ++fieldCount_;
  return *this;
}

ClassFileWriter& ClassFileWriter::method(std::string_view name, std::string_view descriptor,
                                         const std::vector<Attribute>& attributes) {
  methods_ += member(name, descriptor, attributes);
  ++methodCount_;
  return *this;
}

ClassFileWriter& ClassFileWriter::attribute(std::string_view name, std::string_view body) {
  putU2(attributes_, utf8(name));
  putU4(attributes_, static_cast<uint32_t>(body.size()));
  attributes_ += body;
  ++attributeCount_;
  return *this;
}

// Writes the tag, then what that tag calls for: one pool index for a constant, two for an enum, or
// nested content written in place for an annotation or array. Arrays recurse, so an array's items
// may carry different tags.
void ClassFileWriter::writeElementValue(std::string& out, const ElementValue& value) {
  putU1(out, static_cast<unsigned char>(value.tag));
  switch (value.tag) {
    case 'B':
    case 'C':
    case 'I':
    case 'S':
    case 'Z':
      putU2(out, integer(static_cast<int32_t>(value.number)));
      break;
    case 'J':
      putU2(out, longValue(value.number));
      break;
    case 'D':
      putU2(out, doubleBits(static_cast<uint64_t>(value.number)));
      break;
    case 'F':
      putU2(out, floatBits(static_cast<uint32_t>(value.number)));
      break;
    case 's':
    case 'c':
      putU2(out, utf8(value.text));
      break;
    case 'e':
      putU2(out, utf8(value.enumType));
      putU2(out, utf8(value.text));
      break;
    case '@':
      // at() throws std::out_of_range when a value tagged '@' was built by hand without its
      // annotation.
      writeAnnotation(out, value.nested.at(0));
      break;
    case '[':
      putU2(out, static_cast<unsigned>(value.values.size()));
      for (const ElementValue& item : value.values) writeElementValue(out, item);
      break;
    default:
      break;  // an unknown tag, written alone
  }
}

// Pool entries are added in reading order: the type, then each element's name followed by the
// entries of its value.
void ClassFileWriter::writeAnnotation(std::string& out, const Annotation& annotation) {
  putU2(out, utf8(annotation.type));
  putU2(out, static_cast<unsigned>(annotation.elements.size()));
  for (const AnnotationElement& element : annotation.elements) {
    putU2(out, utf8(element.name));
    writeElementValue(out, element.value);
  }
}

std::string ClassFileWriter::annotationsBody(const std::vector<Annotation>& list) {
  std::string body;
  putU2(body, static_cast<unsigned>(list.size()));
  for (const Annotation& annotation : list) writeAnnotation(body, annotation);
  return body;
}

ClassFileWriter& ClassFileWriter::annotations(const std::vector<Annotation>& list, bool visible) {
  // The body is built before attribute() is called, so the annotations' entries precede the
  // attribute's own name in the pool.
  const std::string body = annotationsBody(list);
  return attribute(visible ? "RuntimeVisibleAnnotations" : "RuntimeInvisibleAnnotations", body);
}

ClassFileWriter& ClassFileWriter::recordedPoolCount(uint16_t value) {
  recordedPoolCount_ = value;
  return *this;
}

// Changes nothing in the writer, so a test can take the bytes, add more and take them again.
std::string ClassFileWriter::bytes() const {
  std::string out;
  putU4(out, 0xCAFEBABE);
  putU2(out, 0);   // minor_version
  putU2(out, 52);  // major_version: Java 8, as Forge 1.12's mods are built
  // The format counts one more than the highest index, which is what next_ holds: 5 for a new
  // writer with entries 1 to 4. The unset mark is -1, so a recorded count of 0 is still written.
  putU2(out, recordedPoolCount_ >= 0 ? static_cast<unsigned>(recordedPoolCount_) : next_);
  out += pool_;
  putU2(out, 0x0021);  // ACC_PUBLIC | ACC_SUPER
  putU2(out, thisClass_);
  putU2(out, superClass_);
  putU2(out, interfaceCount_);
  out += interfaces_;
  putU2(out, fieldCount_);
  out += fields_;
  putU2(out, methodCount_);
  out += methods_;
  putU2(out, attributeCount_);
  out += attributes_;
  return out;
}

// With all three texts empty the annotation is still written, with no elements. The texts are
// converted to modified UTF-8 here, while the type goes in as given.
std::string modClassFile(std::string_view type, std::string_view modid, std::string_view name,
                         std::string_view version) {
  Annotation mod{std::string(type), {}};
  if (!modid.empty()) mod.elements.push_back({"modid", ElementValue::string(modifiedUtf8(modid))});
  if (!name.empty()) mod.elements.push_back({"name", ElementValue::string(modifiedUtf8(name))});
  if (!version.empty()) {
    mod.elements.push_back({"version", ElementValue::string(modifiedUtf8(version))});
  }
  ClassFileWriter writer;
  writer.annotations({mod});
  return writer.bytes();
}
