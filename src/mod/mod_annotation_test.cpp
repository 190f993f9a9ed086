// mod_annotation_test.cpp - the @Mod annotation read from class files: each package, the pool's
// tags and slots, members skipped, element values of every tag, modified UTF-8, and refusals.
#include "mod/mod_annotation.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "testing/class_file_writer.h"

namespace {

using Element = AnnotationElement;
using Value = ElementValue;

// Builds an annotation of the Forge type holding just the given elements, so a row can leave
// elements out, repeat them or give them the wrong type.
Annotation forgeMod(std::vector<Element> elements) {
  return {std::string(forgeModType), std::move(elements)};
}

// A @Mod with the three strings, as a 1.12 mod writes it.
Annotation plainMod() {
  // The three elements match `example` below field by field, so a row built on this expects
  // `example` whenever its @Mod is the one read.
  return forgeMod({{"modid", Value::string("examplemod")},
                   {"name", Value::string("Example Mod")},
                   {"version", Value::string("1.0.2")}});
}

// Puts all the annotations into one attribute of an otherwise default class. A row that needs two
// attributes, or a patched body, has to drive the writer itself.
std::string classWith(const std::vector<Annotation>& annotations) {
  ClassFileWriter writer;
  writer.annotations(annotations);
  return writer.bytes();
}

// An annotation with an element of every tag, nested annotations and arrays among them.
Annotation everyTag() {
  // The strings "modid" and "version" here are values, not element names, and the last element is
  // itself a @Mod with modid "inner". A reader that matched values, or took a nested @Mod, would
  // return the wrong strings or find a @Mod where the class has none of its own.
  return {"Lnet/example/Config;",
          {{"b", Value::integer(-1, 'B')},
           {"c", Value::integer('x', 'C')},
           {"i", Value::integer(7)},
           {"s", Value::integer(300, 'S')},
           {"z", Value::integer(1, 'Z')},
           {"j", Value::longValue(1LL << 40)},
           {"d", Value::doubleValue(2.5)},
           {"f", Value::floatValue(0.5F)},
           {"text", Value::string("modid")},  // a string element, not @Mod's
           {"type", Value::classValue("Ljava/lang/String;")},
           {"side", Value::enumValue("Lnet/minecraftforge/fml/relauncher/Side;", "CLIENT")},
           {"list", Value::array({Value::integer(1), Value::string("version"), Value::array({}),
                                  Value::array({Value::longValue(2)})})},
           {"inner", Value::annotation(forgeMod({{"modid", Value::string("inner")}}))}}};
}

// One class and what reading it must give. An `expected` of nullopt means that no @Mod is found,
// while a ModAnnotation{} means that one is found with all three strings empty. `build` is a
// function, so the bytes are made when the test runs.
struct ReadCase {
  const char* label;
  std::function<std::string()> build;
  std::optional<ModAnnotation> expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Failures then show the row's label instead of a dump of the struct's bytes.
void PrintTo(const ReadCase& row, std::ostream* os) { *os << row.label; }

// Has to stay above readCases: the rows copy it while they are initialized, and objects of one
// source file are initialized in the order they are written.
const ModAnnotation example{"examplemod", "Example Mod", "1.0.2"};

// Used twice: ReadModAnnotation.Reads parses every row, and
// MayHoldModAnnotation.EveryReadClassPasses runs the byte search on every row that expects a @Mod.
// A new row has to hold for both.
const ReadCase readCases[] = {
    {"ForgePackage", [] { return classWith({plainMod()}); }, example},
    {"CpwPackage",
     [] {
       // Only the type differs from the row above, so the result has to be the same for both
       // packages.
       Annotation mod = plainMod();
       mod.type = cpwModType;
       return classWith({mod});
     },
     example},
    {"ElementsInAnyOrderAmongOthers",
     [] {
       // The three elements that ModAnnotation has no field for get a null `field` in
       // readAnnotation and go through skipElementValue. Each stands before one that counts, so a
       // skip of the wrong length would spoil the next name index.
       return classWith({forgeMod({{"useMetadata", Value::integer(1, 'Z')},
                                   {"version", Value::string("1.0.2")},
                                   {"dependencies", Value::string("required-after:forge")},
                                   {"name", Value::string("Example Mod")},
                                   {"acceptedMinecraftVersions", Value::string("[1.12.2]")},
                                   {"modid", Value::string("examplemod")}})});
     },
     example},
    {"OtherAnnotationsBefore",
     [] {
       // The two annotations before it hold nested @Mods with modid "inner". skipElementValue
       // walks past those without storing anything, so `found` is still empty when the real one is
       // reached.
       return classWith({everyTag(), everyTag(), plainMod()});
     },
     example},
    {"NoElements", [] { return classWith({forgeMod({})}); }, ModAnnotation{}},
    // Long and Double take two slots each: a reader that counts one finds every later index off.
    {"LongAndDoubleInThePool",
     [] {
       // The three values take slots 5 to 10 after the four entries every class starts with, so
       // the next entry is 11. A reader counting one slot each would call it 8.
       ClassFileWriter writer;
       writer.longValue(-1);
       writer.doubleBits(0x7FF8000000000000);
       writer.longValue(5);
       writer.annotations({plainMod()});
       return writer.bytes();
     },
     example},
    // Every tag of the pool, each with its own size.
    {"EveryPoolTag",
     [] {
       ClassFileWriter writer;
       writer.integer(1);
       writer.floatBits(0x3F800000);
       writer.string("text");
       const uint16_t field = writer.nameAndType("f", "I");
       // The braces make a string of single bytes: class index 00 02, then the index of the
       // NameAndType. Casting an index to char is enough only while the pool stays this small.
       const uint16_t fieldref = writer.entry(9, std::string{0, 2, 0, char(field)});  // this_class
       const uint16_t methodref = writer.methodref("java/lang/Object", "<init>", "()V");
       // The interface method needs its own Class and NameAndType, written first because the entry
       // below holds their indexes.
       const uint16_t owner = writer.classInfo("java/lang/Runnable");
       const uint16_t nat = writer.nameAndType("run", "()V");
       const uint16_t interfaceMethodref =
           writer.entry(11, std::string{0, char(owner), 0, char(nat)});
       // The body is a kind byte and a two-byte index. The kind decides which tag the index must
       // have: 1 to 4 take a Fieldref.
       writer.entry(15, std::string{1, 0, char(fieldref)});                 // REF_getField
       writer.entry(15, std::string{5, 0, char(methodref)});                // REF_invokeVirtual
       writer.entry(15, std::string{9, 0, char(interfaceMethodref)});       // REF_invokeInterface
       // Kind 6 accepts a Methodref or an InterfaceMethodref. This row takes the second, which
       // readConstantPool allows by not calling expect() at all.
       writer.entry(15, std::string{6, 0, char(interfaceMethodref)});       // REF_invokeStatic
       // The Utf8 index is worked out while the argument is built, before this entry is added, so
       // the reference points backwards.
       writer.entry(16, std::string{0, char(writer.utf8("()V"))});          // MethodType
       // The first two bytes are a bootstrap method number, for which 0 is valid. If the reader
       // took them for a pool index, entry 0 would be refused.
       writer.entry(17, std::string{0, 0, 0, char(nat)});                   // Dynamic
       writer.entry(18, std::string{0, 0, 0, char(nat)});                   // InvokeDynamic
       writer.entry(19, std::string{0, char(writer.utf8("example"))});      // Module
       writer.entry(20, std::string{0, char(writer.utf8("net/example"))});  // Package
       writer.annotations({plainMod()});
       return writer.bytes();
     },
     example},
    {"InterfacesFieldsAndMethodsWithAttributes",
     [] {
       // Puts something in each part that readModAnnotation has to step over before the class's
       // attributes. A wrong step anywhere would leave it reading counts from the middle of other
       // data.
       ClassFileWriter writer;
       writer.interface("java/lang/Runnable").interface("java/io/Serializable");
       // The reader goes by each attribute's length and does not look into the body, so
       // placeholder bytes will do. The second attribute has length 0, which must move the
       // position by nothing.
       writer.field("INSTANCE", "Lnet/example/ExampleMod;",
                    {{"Signature", std::string{0, 1}}, {"Synthetic", ""}});
       writer.field("count", "I");
       // A method's own annotations are not the class's, @Mod among them.
       writer.method("run", "()V",
                     {{"Code", std::string(12, '\0') + "\xB1"},
                      {"RuntimeVisibleAnnotations",
                       writer.annotationsBody({forgeMod({{"modid", Value::string("wrong")}})})}});
       // These come after the method's @Mod in the file. Since the first @Mod counts, reading the
       // method's attributes too would give modid "wrong".
       writer.annotations({plainMod()});
       // An attribute after the annotations shows that the reader goes on to the end of the table,
       // where no byte may be left over.
       writer.attribute("SourceFile", std::string{0, 1});
       return writer.bytes();
     },
     example},
    {"NoAttributes", [] { return ClassFileWriter().bytes(); }, std::nullopt},
    {"OtherAnnotationsOnly", [] { return classWith({everyTag()}); }, std::nullopt},
    {"ModOnAFieldOnly",
     [] {
       // skipMembers passes no callback to readAttributes, so the bodies of a field's attributes
       // are stepped over and the @Mod in this one is not seen.
       ClassFileWriter writer;
       writer.field("x", "I",
                    {{"RuntimeVisibleAnnotations", writer.annotationsBody({plainMod()})}});
       return writer.bytes();
     },
     std::nullopt},
    // @Mod is retained at run time; an invisible one is no class file javac writes for it.
    {"InvisibleAnnotationsOnly",
     [] {
       ClassFileWriter writer;
       // The callback in readModAnnotation ignores every attribute whose name is not exactly
       // RuntimeVisibleAnnotations, so the @Mod inside this one has no effect.
       writer.annotations({plainMod()}, false);
       return writer.bytes();
     },
     std::nullopt},
    {"VersionNotAString",
     [] {
       // An integer and an array are not strings: readAnnotation clears the field and skips the
       // value. The array holds the string "A", which must not end up in Name.
       return classWith({forgeMod({{"modid", Value::string("examplemod")},
                                   {"version", Value::integer(3)},
                                   {"name", Value::array({Value::string("A")})}})});
     },
     ModAnnotation{"examplemod", "", ""}},
    {"RepeatedElementLastCounts",
     [] {
       // Version goes from "1" to "2". ModID is set to "a" and then cleared by the integer,
       // because the last element counts even when it is not a string.
       return classWith({forgeMod({{"version", Value::string("1")},
                                   {"modid", Value::string("a")},
                                   {"version", Value::string("2")},
                                   {"modid", Value::integer(1)}})});
     },
     ModAnnotation{"", "", "2"}},
    {"FirstModCounts",
     [] {
       // `found` is already set when the second @Mod is reached, so it is skipped like any other
       // annotation and cannot overwrite or add to the first.
       return classWith({plainMod(), forgeMod({{"modid", Value::string("second")}})});
     },
     example},
    // JVMS 4.4.7: C0 80 is U+0000; U+1F600 is its two surrogates, three bytes each; U+00E9 and
    // U+20AC are as in UTF-8; a lone surrogate (ED A0 80 = U+D800) becomes U+FFFD.
    {"ModifiedUtf8Decoded",
     [] {
       // ED A0 BD is 0xD83D and ED B8 80 is 0xDE00, so the pair gives 0x10000 + (0x3D << 10) +
       // 0x200 = 0x1F600, written as four bytes.
       return classWith({forgeMod({{"modid", Value::string("a\xC0\x80z")},
                                   {"name", Value::string("\xED\xA0\xBD\xED\xB8\x80 Caf\xC3\xA9")},
                                   {"version", Value::string("\xE2\x82\xAC\xED\xA0\x80.")}})});
     },
     ModAnnotation{std::string("a\0z", 3), "\xF0\x9F\x98\x80 Caf\xC3\xA9",
                   "\xE2\x82\xAC\xEF\xBF\xBD."}},
    {"LowSurrogateAloneAndReversedPair",
     [] {
       // 0xDE00 comes first and is no high surrogate, so it becomes U+FFFD by itself. 0xD83D then
       // stands at the end with nothing after it and becomes a second U+FFFD.
       return classWith({forgeMod({{"version", Value::string("\xED\xB8\x80\xED\xA0\xBD")}})});
     },
     ModAnnotation{"", "", "\xEF\xBF\xBD\xEF\xBF\xBD"}},
    {"NestingWithinTheLimit",
     [] {
       // The walk starts at depth 1 and each array adds one, so 200 arrays reach 201 of the 256
       // levels. The "x" after each inner array is read only if the walk returns to the outer
       // level correctly, and plainMod() is found only if it ends at the right byte.
       Value value = Value::integer(1);
       for (int i = 0; i < 200; ++i) value = Value::array({value, Value::string("x")});
       return classWith({{"Lx;", {{"deep", value}}}, plainMod()});
     },
     example},
};

// The parameterized tests run under the name Cases/ReadModAnnotation, so the plain TESTs further
// down that use the same name form a suite of their own.
class ReadModAnnotation : public testing::TestWithParam<ReadCase> {};

// The ASSERTs guard what follows: no field is compared after an error, and once has_value() agrees
// on both sides, one test of `found` covers both optionals.
TEST_P(ReadModAnnotation, Reads) {
  const std::string bytes = GetParam().build();
  auto [found, err] = readModAnnotation(bytes);
  ASSERT_FALSE(err) << err.text;
  ASSERT_EQ(found.has_value(), GetParam().expected.has_value());
  if (!found) return;
  EXPECT_EQ(found->ModID, GetParam().expected->ModID);
  EXPECT_EQ(found->Name, GetParam().expected->Name);
  EXPECT_EQ(found->Version, GetParam().expected->Version);
}

// GoogleTest puts the label into the test's name, so labels have to be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, ReadModAnnotation, testing::ValuesIn(readCases),
                         [](const auto& row) { return std::string(row.param.label); });

// One malformed class and the whole text of its error. The texts are compared exactly, so
// rewording a message in mod_annotation.cpp means changing the rows here.
struct MalformedCase {
  const char* label;
  std::function<std::string()> build;
  std::string expected;  // the error's text
};
void PrintTo(const MalformedCase& row, std::ostream* os) { *os << row.label; }

// The bad bytes go into the second element, after a valid modid, and the offset in the error
// counts from the start of this string. For example C1 81 decodes to 0x41, which is below 0x80 and
// so refused at byte 0. Pass a std::string when the bytes hold a zero, as a plain literal would
// end there.
std::string withVersion(std::string_view bytes) {
  return classWith({forgeMod({{"modid", Value::string("m")}, {"version", Value::string(bytes)}})});
}

// A RuntimeVisibleAnnotations body of one annotation of type index `type` without elements.
std::string oneAnnotation(uint16_t type) {
  // The bytes are the annotation count, the type index high byte first, and a pair count of 0. For
  // type 2 they are 00 01 00 02 00 00.
  return std::string{0, 1, char(type >> 8), char(type & 0xFF), 0, 0};
}

// The reader stops at the first failure it meets. The first row is 12 bytes long because fewer
// than 8 would be reported as a truncated header before the magic is compared.
const MalformedCase malformedCases[] = {
    {"ZipInsteadOfClass", [] { return std::string("PK\x03\x04\x14\0\0\0\0\0\0\0", 12); },
     "not a class file: its magic is 0x504B0304"},
    {"Empty", [] { return std::string(); }, "truncated in the header"},
    {"PoolCountZero", [] { return ClassFileWriter().recordedPoolCount(0).bytes(); },
     "the constant pool count is 0"},
    // Entries 1 to 4 are this_class and super_class, with their names.
    {"UnknownTag",
     [] {
       // The empty body does no harm, since the tag is refused before any size is worked out from
       // it.
       ClassFileWriter writer;
       writer.entry(99, "");
       return writer.bytes();
     },
     "constant pool entry 5 has an unknown tag 99"},
    {"ReservedTagTwo",
     [] {
       ClassFileWriter writer;
       writer.entry(2, std::string{0, 0});
       return writer.bytes();
     },
     "constant pool entry 5 has an unknown tag 2"},
    // The count says 6: entries 1 to 5, and the Long at 5 would take 5 and 6.
    {"LongInTheLastSlot",
     [] {
       // At index 5 the check index + 1 >= count is 6 >= 6, so the Long is refused before its
       // eight bytes are skipped.
       ClassFileWriter writer;
       writer.longValue(1);
       return writer.recordedPoolCount(6).bytes();
     },
     "constant pool entry 5, a Long, takes two slots and is the last"},
    {"IndexBeyondThePool",
     [] {
       ClassFileWriter writer;
       // A String whose index is 00 28, or 40. The recorded count is 6, so the highest valid index
       // is 5.
       writer.entry(8, std::string{0, 40});
       return writer.bytes();
     },
     "constant pool entry 5 refers to entry 40, outside the constant pool (entries 1 to 5)"},
    {"IndexZero",
     [] {
       ClassFileWriter writer;
       // Index 0 is below the count, so expect() has to test for it separately.
       writer.entry(7, std::string{0, 0});
       return writer.bytes();
     },
     "constant pool entry 5 refers to entry 0, outside the constant pool (entries 1 to 5)"},
    {"ClassNamedByAnInteger",
     [] {
       ClassFileWriter writer;
       const uint16_t number = writer.integer(3);
       writer.entry(7, std::string{0, char(number)});
       return writer.bytes();
     },
     "constant pool entry 6 refers to entry 5, an Integer, where a Utf8 belongs"},
    {"IndexOfALongsSecondSlot",
     [] {
       ClassFileWriter writer;
       // The Long takes slots 5 and 6, so the String becomes entry 7. Its index 6 is within range,
       // but that slot still has the tag `unusable`, which is what refuses it.
       const uint16_t number = writer.longValue(3);
       writer.entry(8, std::string{0, char(number + 1)});
       return writer.bytes();
     },
     "constant pool entry 7 refers to entry 6, the second slot of a Long or Double, where a Utf8 "
     "belongs"},
    {"MethodHandleKindZero",
     [] {
       ClassFileWriter writer;
       // The Methodref brings its names, Class and NameAndType with it as entries 5 to 9 and is
       // entry 10 itself, which makes the MethodHandle entry 11.
       const uint16_t ref = writer.methodref("a/B", "c", "()V");
       writer.entry(15, std::string{0, 0, char(ref)});
       return writer.bytes();
     },
     "constant pool entry 11, a MethodHandle, has reference kind 0 outside 1 to 9"},
    {"GetFieldOfAMethodref",
     [] {
       ClassFileWriter writer;
       const uint16_t ref = writer.methodref("a/B", "c", "()V");
       // The index is in range and names a method, but kind 1 requires a Fieldref.
       writer.entry(15, std::string{1, 0, char(ref)});
       return writer.bytes();
     },
     "constant pool entry 11 refers to entry 10, a Methodref, where a Fieldref belongs"},
    {"ThisClassNotAClass",
     [] {
       std::string bytes = ClassFileWriter().bytes();
       // A class without members or attributes ends in seven two-byte values: access flags,
       // this_class, super_class and four counts. The low byte of this_class is the fourth of
       // those 14 bytes, so it lies 11 from the end.
       bytes[bytes.size() - 11] = 1;  // this_class: entry 1, its name
       return bytes;
     },
     "this_class refers to entry 1, a Utf8, where a Class belongs"},
    {"AnnotationTypeNotUtf8",
     [] {
       ClassFileWriter writer;
       // Entry 2 is the Class of this_class, so the index is in range and only its tag is wrong.
       writer.attribute("RuntimeVisibleAnnotations", oneAnnotation(2));
       return writer.bytes();
     },
     "an annotation type refers to entry 2, a Class, where a Utf8 belongs"},
    {"ModStringOfAnInteger",
     [] {
       ClassFileWriter writer;
       Value version = Value::string("");
       version.tag = 'I';  // an Integer entry written; the tag then made 's'
       std::string body = writer.annotationsBody({forgeMod({{"version", version}})});
       // The body ends with the element's value, a tag byte and a two-byte index, so the tag is
       // third from the end. The type, the name and the Integer are entries 5, 6 and 7.
       body[body.size() - 3] = 's';
       writer.attribute("RuntimeVisibleAnnotations", body);
       return writer.bytes();
     },
     "the @Mod element version refers to entry 7, an Integer, where a Utf8 belongs"},
    {"DoubleElementOfALong",
     [] {
       ClassFileWriter writer;
       std::string body = writer.annotationsBody({{"Lx;", {{"d", Value::longValue(1)}}}});
       // Turns the tag 'J' into 'D' while the index still names a Long. The annotation is not
       // @Mod, so this shows that skipped values are checked too.
       body[body.size() - 3] = 'D';
       writer.attribute("RuntimeVisibleAnnotations", body);
       return writer.bytes();
     },
     "an annotation's element value refers to entry 7, a Long, where a Double belongs"},
    {"UnknownElementTag",
     [] {
       Value odd;
       // 'X' is 88, the number in the error. The valid @Mod after this annotation does not save
       // the class: a fault in an annotation that is only skipped still refuses it.
       odd.tag = 'X';
       return classWith({{"Lx;", {{"odd", odd}}}, plainMod()});
     },
     "an annotation's element value has an unknown tag 88"},
    {"NestedTooDeep",
     [] {
       Value value = Value::integer(1);
       // The walk starts at depth 1, so 255 arrays fill the 256 levels and the 256th is refused.
       // 300 is well past that.
       for (int i = 0; i < 300; ++i) value = Value::array({value});
       return classWith({{"Lx;", {{"deep", value}}}});
     },
     "annotations nested deeper than 256 levels"},
    {"AttributeLongerThanItsAnnotations",
     [] {
       ClassFileWriter writer;
       writer.attribute("RuntimeVisibleAnnotations",
                        writer.annotationsBody({plainMod()}) + std::string(2, '\0'));
       return writer.bytes();
     },
     "the RuntimeVisibleAnnotations attribute has 2 bytes after its annotations"},
    {"AttributeShorterThanItsAnnotations",
     [] {
       ClassFileWriter writer;
       const std::string body = writer.annotationsBody({plainMod()});
       // One byte is missing from the last value's index. The attribute that follows supplies more
       // bytes, but the reader of the annotations ends with their own body and must not borrow
       // from it.
       writer.attribute("RuntimeVisibleAnnotations", body.substr(0, body.size() - 1));
       writer.attribute("SourceFile", std::string{0, 1});
       return writer.bytes();
     },
     "truncated in the RuntimeVisibleAnnotations attribute"},
    {"TwoAnnotationsAttributes",
     [] {
       ClassFileWriter writer;
       // The second attribute holds no annotations and is refused all the same, since the callback
       // counts attributes and not what they hold.
       writer.annotations({plainMod()}).annotations({});
       return writer.bytes();
     },
     "two RuntimeVisibleAnnotations attributes"},
    {"BytesAfterTheAttributes", [] { return classWith({plainMod()}) + "x"; },
     "1 bytes after the class's attributes"},
    // Modified UTF-8 that JVMS 4.4.7 does not allow, in a string read.
    {"ZeroByte", [] { return withVersion(std::string("1\0", 2)); },
     "the @Mod element version is not modified UTF-8 at byte 1"},
    {"FourByteSequence", [] { return withVersion("\xF0\x9F\x98\x80"); },
     "the @Mod element version is not modified UTF-8 at byte 0"},
    {"StrayContinuation", [] { return withVersion("1.\x80"); },
     "the @Mod element version is not modified UTF-8 at byte 2"},
    {"TruncatedSequence", [] { return withVersion("1\xE2\x82"); },
     "the @Mod element version is not modified UTF-8 at byte 1"},
    {"OverlongTwoBytes", [] { return withVersion("\xC1\x81"); },
     "the @Mod element version is not modified UTF-8 at byte 0"},
    {"OverlongThreeBytes", [] { return withVersion("a\xE0\x81\x81"); },
     "the @Mod element version is not modified UTF-8 at byte 1"},
};

class ReadModAnnotationRefuses : public testing::TestWithParam<MalformedCase> {};

// An error has to come without an annotation, even where a complete @Mod was read before the
// fault, as with bytes after the attributes.
TEST_P(ReadModAnnotationRefuses, Malformed) {
  const std::string bytes = GetParam().build();
  auto [found, err] = readModAnnotation(bytes);
  EXPECT_EQ(err.text, GetParam().expected);
  EXPECT_FALSE(found.has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadModAnnotationRefuses, testing::ValuesIn(malformedCases),
                         [](const auto& row) { return std::string(row.param.label); });

// A class with something in each part, for the cuts below.
std::string fullClass() {
  ClassFileWriter writer;
  // Has to be the first entry added: it becomes entry 5, which the ConstantValue below names, and
  // TruncationNamesThePart searches for those bytes.
  writer.longValue(1);
  writer.interface("java/lang/Runnable");
  writer.field("f", "I", {{"ConstantValue", std::string{0, 5}}});
  writer.method("run", "()V", {{"Code", std::string(13, '\0')}});
  writer.annotations({everyTag(), plainMod()});
  // Stands after the annotations, so that some cuts fall where the @Mod has already been read in
  // full.
  writer.attribute("SourceFile", std::string{0, 1});
  return writer.bytes();
}

// Every cut of a class is refused, never read as a class without @Mod or with part of it.
TEST(ReadModAnnotation, EveryCutIsRefused) {
  const std::string bytes = fullClass();
  // The whole class has to be readable first, or the refusals below would prove nothing about the
  // cuts.
  ASSERT_FALSE(readModAnnotation(bytes).err);
  for (size_t length = 0; length < bytes.size(); ++length) {
    auto [found, err] = readModAnnotation(std::string_view(bytes).substr(0, length));
    EXPECT_TRUE(err) << "cut at " << length;
    // For cuts inside the last attribute the reader already holds the strings, and must still drop
    // them.
    EXPECT_FALSE(found.has_value()) << "cut at " << length;
  }
}

// The cut's place is named: the part of the class where the bytes end.
TEST(ReadModAnnotation, TruncationNamesThePart) {
  // Returns the bytes before the first `marker` plus `after` bytes of the marker. With the
  // six-byte marker below and 5, the four length bytes and one of the two body bytes stay, so the
  // body is one short. EXPECT is used because ASSERT returns no value and would not compile in a
  // lambda that returns a string.
  const auto cutBefore = [](const std::string& bytes, std::string_view marker, size_t after = 0) {
    const size_t at = bytes.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    return bytes.substr(0, at + after);
  };
  const std::string bytes = fullClass();
  // Nine bytes hold the magic, the two versions and half of the pool count, which still belongs to
  // the header.
  EXPECT_EQ(readModAnnotation(bytes.substr(0, 9)).err.text, "truncated in the header");
  EXPECT_EQ(readModAnnotation(cutBefore(bytes, "java/lang/Object")).err.text,
            "truncated in the constant pool");
  // The cuts fall inside a member's attribute, after the pool.
  EXPECT_EQ(readModAnnotation(cutBefore(bytes, std::string{0, 0, 0, 2, 0, 5}, 5)).err.text,
            "truncated in the fields");
  // The last attribute ends in a four-byte length and two bytes of body. Without the last three
  // bytes, its length cannot be read.
  EXPECT_EQ(readModAnnotation(bytes.substr(0, bytes.size() - 3)).err.text,
            "truncated in the attributes");
}

// `bytes` is a std::string so that a row can hold a zero byte. That row has to give its length: 3
// + 35 + 1 = 39.
struct SearchCase {
  const char* label;
  std::string bytes;
  bool expected;
};
void PrintTo(const SearchCase& row, std::ostream* os) { *os << row.label; }

// The rows turned down come close in different ways: no semicolon after the name, a tail with
// nothing or another package before it, or a second tail joined to the first. In the row where a
// bare tail comes first, the search has to go on after a hit it rejects.
const SearchCase searchCases[] = {
    {"ForgeDescriptor", std::string("\x01\x00\x23Lnet/minecraftforge/fml/common/Mod;\x01", 39),
     true},
    {"CpwDescriptor", "xxLcpw/mods/fml/common/Mod;", true},
    {"AtTheStart", "Lcpw/mods/fml/common/Mod;", true},
    {"ClassNameOnly", "\x07net/minecraftforge/fml/common/Mod\x01", false},
    {"NestedAnnotationType", "Lnet/minecraftforge/fml/common/Mod$EventHandler;", false},
    {"TailWithoutPackage", "/fml/common/Mod;", false},
    {"OtherPackage", "Lorg/example/fml/common/Mod;", false},
    {"TailFirstWithoutPackageThenWith", "x/fml/common/Mod;Lcpw/mods/fml/common/Mod;", true},
    {"OverlappingTails", "Lnet/minecraftforge/fml/common/Mod/fml/common/Mod;", false},
    {"Empty", "", false},
};

class MayHoldModAnnotation : public testing::TestWithParam<SearchCase> {};

TEST_P(MayHoldModAnnotation, Searches) {
  EXPECT_EQ(mayHoldModAnnotation(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MayHoldModAnnotation, testing::ValuesIn(searchCases),
                         [](const auto& row) { return std::string(row.param.label); });

// The search looks at sixteen places at a time: a descriptor at every offset from a block's
// start, ending at the buffer's end or short of it, is found, and one byte changed is not.
TEST(MayHoldModAnnotation, EveryOffset) {
  for (std::string_view type : {forgeModType, cpwModType}) {
    // Forty offsets cover more than two blocks of sixteen. A block is looked at only when at least
    // 28 bytes are there, so with the different endings the descriptor falls to the block loop in
    // some rounds and to the plain search in others.
    for (size_t offset = 0; offset < 40; ++offset) {
      for (size_t after : {0, 1, 15, 16, 17}) {
        // The fillers are the two bytes the block loop looks for, so a run of either one must
        // neither hide a descriptor nor pass for one.
        std::string bytes = std::string(offset, 'f') + std::string(type) + std::string(after, 'M');
        EXPECT_TRUE(mayHoldModAnnotation(bytes)) << type << " at " << offset << ", " << after;
        // These are the leading 'L', then the tail's first '/', its 'M' and its closing ';'.
        // Changing the 'L' leaves the tail whole, so only the check of what precedes it can
        // refuse; the other three break the tail itself.
        for (size_t changed : {size_t{0}, type.size() - 16, type.size() - 4, type.size() - 1}) {
          std::string near = bytes;
          near[offset + changed] = 'x';
          EXPECT_FALSE(mayHoldModAnnotation(near))
              << type << " at " << offset << ", " << after << ", byte " << changed;
        }
      }
    }
  }
}

// Every class that readModAnnotation finds a @Mod in passes the search.
TEST(MayHoldModAnnotation, EveryReadClassPasses) {
  for (const ReadCase& row : readCases) {
    const std::string bytes = row.build();
    // Rows without a @Mod are left out because the search may still pass them: ModOnAFieldOnly
    // contains the descriptor although the class has no such annotation.
    if (row.expected) {
      EXPECT_TRUE(mayHoldModAnnotation(bytes)) << row.label;
    }
  }
  EXPECT_TRUE(mayHoldModAnnotation(modClassFile(cpwModType, "a", "", "")));
}

// Runs the output of modClassFile through the real parser, so the helper is shown to write a class
// that reads back with the same three strings.
TEST(ModClassFile, ReadsBack) {
  auto [found, err] =
      readModAnnotation(modClassFile(forgeModType, "jei", "Just Enough Items", "4.16.1.301"));
  ASSERT_FALSE(err) << err.text;
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ModID, "jei");
  EXPECT_EQ(found->Name, "Just Enough Items");
  EXPECT_EQ(found->Version, "4.16.1.301");
}

}  // namespace
