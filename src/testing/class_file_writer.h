// class_file_writer.h - writes class files for the tests: a constant pool entry by entry,
// members, and class annotations, so that a test can build any @Mod class and damage any field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view forgeModType = "Lnet/minecraftforge/fml/common/Mod;";
inline constexpr std::string_view cpwModType = "Lcpw/mods/fml/common/Mod;";

struct AnnotationElement;

// An annotation (JVMS 4.7.16): its type as a field descriptor, its elements in order.
struct Annotation {
  std::string type;
  std::vector<AnnotationElement> elements;
};

// An element_value (JVMS 4.7.16.1) of any tag.
struct ElementValue {
  char tag = 's';
  std::string text;      // 's': the Utf8 entry's bytes as written; 'c': a return descriptor;
                         // 'e': the constant's name
  std::string enumType;  // 'e': the enum's field descriptor
  int64_t number = 0;    // B C I S Z: an Integer entry; J: a Long; D, F: the bits of the value
  std::vector<ElementValue> values;  // '['
  std::vector<Annotation> nested;    // '@': one annotation

  static ElementValue string(std::string_view bytes);
  static ElementValue integer(int32_t value, char tag = 'I');
  static ElementValue longValue(int64_t value);
  static ElementValue doubleValue(double value);
  static ElementValue floatValue(float value);
  static ElementValue classValue(std::string_view descriptor);
  static ElementValue enumValue(std::string_view type, std::string_view constant);
  static ElementValue array(std::vector<ElementValue> values);
  static ElementValue annotation(Annotation value);
};

struct AnnotationElement {
  std::string name;
  ElementValue value;
};

// Returns the modified UTF-8 (JVMS 4.4.7) of the UTF-8 text `utf8`: U+0000 as C0 80, a
// supplementary character as its two surrogates of three bytes each. Bytes that are not UTF-8
// are copied as they are.
std::string modifiedUtf8(std::string_view utf8);

// Builds a class file (JVMS 4.1) byte by byte. The constant pool holds what the calls add, in
// that order: nothing is shared, so that a test knows each index. A new writer's pool is empty
// but for this_class and super_class, set by the constructor.
class ClassFileWriter {
 public:
  // A public class `name` (internal form, "net/example/ExampleMod") extending java/lang/Object.
  explicit ClassFileWriter(std::string_view name = "net/example/ExampleMod");

  // Adds a constant pool entry and returns its index. A Long or Double takes two slots.
  uint16_t utf8(std::string_view bytes);
  uint16_t integer(int32_t value);
  uint16_t floatBits(uint32_t bits);
  uint16_t longValue(int64_t value);
  uint16_t doubleBits(uint64_t bits);
  uint16_t classInfo(std::string_view name);
  uint16_t string(std::string_view bytes);
  uint16_t nameAndType(std::string_view name, std::string_view descriptor);
  uint16_t methodref(std::string_view owner, std::string_view name, std::string_view descriptor);
  // An entry of any tag with this body, taking `slots` slots: for entries the others do not
  // make, and for malformed ones.
  uint16_t entry(uint8_t tag, std::string_view body, unsigned slots = 1);

  // Adds an interface the class implements.
  ClassFileWriter& interface(std::string_view name);
  // Adds a field / a method with these attributes (each a name and its raw body).
  struct Attribute {
    std::string name, body;
  };
  ClassFileWriter& field(std::string_view name, std::string_view descriptor,
                         const std::vector<Attribute>& attributes = {});
  ClassFileWriter& method(std::string_view name, std::string_view descriptor,
                          const std::vector<Attribute>& attributes = {});
  // Adds a class attribute with this raw body.
  ClassFileWriter& attribute(std::string_view name, std::string_view body);
  // Adds a RuntimeVisibleAnnotations attribute (or RuntimeInvisibleAnnotations) holding these
  // annotations, their entries added to the pool as they are written.
  ClassFileWriter& annotations(const std::vector<Annotation>& list, bool visible = true);
  // Returns the body of a RuntimeVisibleAnnotations attribute for `list`, its entries added.
  std::string annotationsBody(const std::vector<Annotation>& list);

  // Records this constant_pool_count instead of the true one.
  ClassFileWriter& recordedPoolCount(uint16_t value);
  // Returns the class file.
  std::string bytes() const;

 private:
  std::string pool_;
  uint16_t next_ = 1;  // the next entry's index
  int32_t recordedPoolCount_ = -1;
  uint16_t thisClass_ = 0, superClass_ = 0;
  std::string interfaces_, fields_, methods_, attributes_;
  uint16_t interfaceCount_ = 0, fieldCount_ = 0, methodCount_ = 0, attributeCount_ = 0;

  std::string member(std::string_view name, std::string_view descriptor,
                     const std::vector<Attribute>& attributes);
  void writeAnnotation(std::string& out, const Annotation& annotation);
  void writeElementValue(std::string& out, const ElementValue& value);
};

// Returns a class that carries one annotation `type` (forgeModType or cpwModType) with the
// string elements modid, name and version, each left out when empty; for the jars of tests.
std::string modClassFile(std::string_view type, std::string_view modid, std::string_view name,
                         std::string_view version);
