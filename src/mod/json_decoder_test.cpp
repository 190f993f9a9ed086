// json_decoder_test.cpp - the JSON descriptor decoder: binding, strings, grammar and error texts.
#include "mod/json_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace std::string_literals;  // "...\0"s keeps a NUL inside the text

// Rows expect one replacement for each byte that is not valid UTF-8, not one for a whole broken
// sequence: E2 82 followed by 41 gives two of them and then "A". fabricCases builds its strings
// from this constant during dynamic initialization, which runs in order of definition within a
// source file, so it must stay above that table.
const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Rows fill this aggregate by position, so reordering or inserting a member shifts the meaning of
// the values in the table.
struct FabricCase {
  const char* label;
  // A std::string rather than a C string, because some rows hold a NUL: "{}\0"s is three bytes
  // long, and its error names offset 2, the NUL itself.
  std::string text;
  // Initialized in the order ID, Version, Name, so {"", "2", ""} expects just a version.
  FabricModJson expected;  // empty for a failure
  std::string error;       // the whole error text; empty: the text decodes
};
// GoogleTest finds this overload by argument-dependent lookup and prints the label for a row; it
// has to stay in the namespace of FabricCase. Without it a failing test would dump the bytes of
// the struct.
void PrintTo(const FabricCase& row, std::ostream* os) { *os << row.label; }

const FabricCase fabricCases[] = {
    // Records and binding
    {"Typical",
     R"({"schemaVersion":1,"id":"m","version":"1.0","name":"M","depends":{}})",
     {"m", "1.0", "M"},
     ""},
    {"EmptyObject", "{}", {}, ""},
    {"LacksNameAndVersion", R"({"id":"m"})", {"m", "", ""}, ""},
    {"TopLevelNullLeavesRecordEmpty", "null", {}, ""},
    {"WhitespaceAround", " \t\r{ \"name\" : \"M\" }\r\t ", {"", "", "M"}, ""},
    {"NullLeavesField", R"({"name":"A","name":null})", {"", "", "A"}, ""},
    {"LastStringWins", R"({"version":"1","version":"2"})", {"", "2", ""}, ""},
    {"CapitalNameUpperVersion", R"({"Name":"M","VERSION":"1"})", {"", "1", "M"}, ""},
    {"FoldedKeysInDocumentOrder", R"({"name":"A","NAME":"B"})", {"", "", "B"}, ""},
    {"IdenticalKeyInDocumentOrder", R"({"NAME":"B","name":"A"})", {"", "", "A"}, ""},
    {"EscapedKey", R"({"\u006eame":"M"})", {"", "", "M"}, ""},
    {"EscapedUpperKey", R"({"\u004EAME":"M"})", {"", "", "M"}, ""},
    {"LongSFoldsToS", "{\"ver\xC5\xBFion\":\"1\"}", {"", "1", ""}, ""},  // U+017F
    {"EscapedLongS", R"({"ver\u017Fion":"1"})", {"", "1", ""}, ""},
    // U+0130 and U+0131 fold onto "i" only under full or Turkic folding: no field.
    {"CapitalDottedINoField", R"({"\u0130d":"x","\u0131d":"y"})", {}, ""},
    {"KelvinSignFoldsOnlyToK", R"({"\u212Aame":"x"})", {}, ""},  // and no field key holds a "k"
    {"InvalidByteInKeyNoField", "{\"nam\xE5\":\"x\"}", {}, ""},
    {"KeyWithEscapedQuoteNoField", R"({"name\"":"x"})", {}, ""},
    {"NestedNameIgnored", R"({"x":{"name":"B"},"y":[{"name":"C"}],"name":"A"})", {"", "", "A"}, ""},
    {"QuiltKeysIgnored", R"({"quilt_loader":{"id":"q","version":"1"}})", {}, ""},
    // String values
    {"Escapes", R"({"name":"\"\\\/\b\f\n\r\t"})", {"", "", "\"\\/\b\f\n\r\t"}, ""},
    {"EscapedNul", R"({"name":"a\u0000b"})", {"", "", "a\0b"s}, ""},
    {"SurrogatePair", R"({"name":"\uD83D\uDE00"})", {"", "", "\xF0\x9F\x98\x80"}, ""},
    {"LoneHighSurrogate", R"({"name":"\uD800"})", {"", "", replacement}, ""},
    {"LoneLowSurrogate", R"({"name":"\uDFAA"})", {"", "", replacement}, ""},
    {"HighThenLetterEscape", R"({"name":"\uD800\u0041"})", {"", "", replacement + "A"}, ""},
    {"HighThenNewlineEscape", R"({"name":"\uD800\n"})", {"", "", replacement + "\n"}, ""},
    {"HighHighLow",
     R"({"name":"\uD800\uD800\uDC00"})",
     {"", "", replacement + "\xF0\x90\x80\x80"},
     ""},
    {"InvertedPair", R"({"name":"\uDC00\uD800"})", {"", "", replacement + replacement}, ""},
    {"HighThenPlainText", R"({"name":"\uD800abc"})", {"", "", replacement + "abc"}, ""},
    {"ValidUtf8Kept",
     "{\"name\":\"Caf\xC3\xA9 \xF4\x8F\xBF\xBF\x7F\"}",
     {"", "", "Caf\xC3\xA9 \xF4\x8F\xBF\xBF\x7F"},
     ""},
    {"TruncatedSequenceEachByte",
     "{\"name\":\"\xE2\x82\x41\"}",
     {"", "", replacement + replacement + "A"},
     ""},
    {"StrayByte", "{\"name\":\"\xFF\"}", {"", "", replacement}, ""},
    {"OverlongSlash", "{\"name\":\"\xC0\xAF\"}", {"", "", replacement + replacement}, ""},
    {"RawSurrogate",
     "{\"name\":\"\xED\xA0\x80\"}",
     {"", "", replacement + replacement + replacement},
     ""},
    {"AboveLastCodePoint",
     "{\"name\":\"\xF4\x90\x80\x80\"}",
     {"", "", replacement + replacement + replacement + replacement},
     ""},
    {"TruncatedAtStringEnd",
     "{\"name\":\"a\xF0\x9F\x98\"}",
     {"", "", "a" + replacement + replacement + replacement},
     ""},
    // Values under keys that select no field: checked, never converted or kept
    {"HugeNumbers",
     R"({"a":1e400,"b":-0.0e-999999,"c":123456789012345678901234567890,"d":1E+2})",
     {},
     ""},
    {"InvalidUtf8Skipped", "{\"x\":\"\xFF\xC0\xAF\",\"\xFE\":1}", {}, ""},
    {"LoneSurrogateSkipped", R"({"x":"\uDEAD","y":["\uD800"]})", {}, ""},
    {"EveryTypeSkipped", R"({"x":[true,false,null,{},[],{"a":[{"b":null}]},"s",-1.5e3]})", {}, ""},
    // Failures: where the value is not one JSON document
    {"EmptyText", "", {}, "unexpected end of JSON input at offset 0"},
    {"OnlyWhitespace", " \t", {}, "unexpected end of JSON input at offset 2"},
    {"ByteOrderMark",
     "\xEF\xBB\xBF{}",
     {},
     "invalid byte-order mark looking for beginning of value at offset 0"},
    {"TrailingNul", "{}\0"s, {}, "invalid byte 0x00 after top-level value at offset 2"},
    {"SecondValue", "{} {}", {}, "invalid character '{' after top-level value at offset 3"},
    {"Unclosed", R"({"name":"M")", {}, "unexpected end of JSON input at offset 11"},
    {"UnterminatedString", R"({"name":"abc)", {}, "unexpected end of JSON input at offset 12"},
    {"MissingColon", R"({"name" "M"})", {}, "invalid character '\"' after object key at offset 8"},
    {"ColonThenBrace",
     R"({"schemaVersion":1,"id":"m","version":"1","name"})",
     {},
     "invalid character '}' after object key at offset 48"},
    {"TrailingComma",
     R"({"a":1,})",
     {},
     "invalid character '}' looking for beginning of object key string at offset 7"},
    {"MissingValue",
     R"({"a":})",
     {},
     "invalid character '}' looking for beginning of value at offset 5"},
    {"SingleQuotes",
     "{'a':1}",
     {},
     "invalid character ''' looking for beginning of object key string at offset 1"},
    {"MissingComma",
     R"({"a":1 "b":2})",
     {},
     "invalid character '\"' after object key:value pair at offset 7"},
    {"ArrayMissingComma",
     R"({"a":[1 2]})",
     {},
     "invalid character '2' after array element at offset 8"},
    {"LeadingZero",
     R"({"a":01})",
     {},
     "invalid character '1' after object key:value pair at offset 6"},
    {"BareDecimalPoint",
     R"({"a":1.})",
     {},
     "invalid character '}' after decimal point in numeric literal at offset 7"},
    {"EmptyExponent",
     R"({"a":1e+})",
     {},
     "invalid character '}' in exponent of numeric literal at offset 8"},
    {"LoneMinus", R"({"a":-})", {}, "invalid character '}' in numeric literal at offset 6"},
    {"PlusSign",
     R"({"a":+1})",
     {},
     "invalid character '+' looking for beginning of value at offset 5"},
    {"LeadingPoint",
     R"({"a":.5})",
     {},
     "invalid character '.' looking for beginning of value at offset 5"},
    {"CapitalTrue",
     R"({"a":True})",
     {},
     "invalid character 'T' looking for beginning of value at offset 5"},
    {"TruncatedNullInField",
     R"({"name":nul})",
     {},
     "invalid character '}' in literal null (expecting 'l') at offset 11"},
    {"BadEscape", R"({"x":"\x"})", {}, "invalid character 'x' in string escape code at offset 7"},
    {"BadHexDigit",
     R"({"name":"\u12G4"})",
     {},
     "invalid character 'G' in \\u hexadecimal character escape at offset 13"},
    // RFC 8259 §7: raw control characters fail in every string, tab and CR included.
    {"RawTabInField",
     "{\"name\":\"a\tb\"}",
     {},
     "invalid byte 0x09 in string literal (control characters must be escaped) at offset 10"},
    {"RawCarriageReturnInField",
     "{\"name\":\"a\r\"}",
     {},
     "invalid byte 0x0D in string literal (control characters must be escaped) at offset 10"},
    {"RawControlInSkipped",
     "{\"x\":\"\x01\"}",
     {},
     "invalid byte 0x01 in string literal (control characters must be escaped) at offset 6"},
    {"RawControlInKey",
     "{\"a\x1F\":1}",
     {},
     "invalid byte 0x1F in string literal (control characters must be escaped) at offset 3"},
    {"RawLineFeedInField",
     "{\"name\":\"a\nb\"}",
     {},  // readMod removes line feeds first
     "invalid byte 0x0A in string literal (control characters must be escaped) at offset 10"},
    {"RawNulInField",
     "{\"name\":\"\0\"}"s,
     {},
     "invalid byte 0x00 in string literal (control characters must be escaped) at offset 9"},
    // Failures: a value of a type that its place cannot take
    {"VersionNumber",
     R"({"version":1})",
     {},
     "cannot decode number into field version at offset 11"},
    {"NameBoolean", R"({"name":false})", {}, "cannot decode boolean into field name at offset 8"},
    {"IdArray", R"({"id":["m"]})", {}, "cannot decode array into field id at offset 6"},
    {"FoldedKeyObject",
     R"({"VERSION":{}})",
     {},
     "cannot decode object into field version at offset 11"},
    {"TopLevelArray", "[]", {}, "cannot decode array into record fabric.mod.json at offset 0"},
    {"TopLevelString",
     " \"x\"",
     {},
     "cannot decode string into record fabric.mod.json at offset 1"},
    {"TopLevelNumber", "1", {}, "cannot decode number into record fabric.mod.json at offset 0"},
    {"TopLevelTrue", "true", {}, "cannot decode boolean into record fabric.mod.json at offset 0"},
};
// The fixture holds no state; it exists to give TEST_P a row as its parameter, so each row runs
// and fails as a test of its own.
class DecodeFabricModJson : public testing::TestWithParam<FabricCase> {};
TEST_P(DecodeFabricModJson, Decodes) {
  const FabricCase& row = GetParam();
  // The bindings go by position: the record comes first and the error second.
  auto [record, err] = decodeFabricModJson(row.text);
  // The whole text is compared, so a change of wording or of offset fails the row. Success rows
  // have an empty error, which makes this line also the check that the text decoded.
  EXPECT_EQ(err.text, row.error);
  // A failed decode gives an empty record, which is what every failure row expects.
  EXPECT_EQ(record.ID, row.expected.ID);
  EXPECT_EQ(record.Version, row.expected.Version);
  EXPECT_EQ(record.Name, row.expected.Name);
}
// The label becomes the last part of the test's name, as in
// Cases/DecodeFabricModJson.Decodes/Typical. GoogleTest requires these names to be unique within
// the suite and made of letters, digits and underscores, so a label with a space or a hyphen, or a
// repeated one, stops the run.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeFabricModJson, testing::ValuesIn(fabricCases),
                         [](const auto& row) { return std::string(row.param.label); });

// The expected strings are held flat, since the three values lie at two different depths of the
// Quilt record; the test below picks each from its place.
struct QuiltCase {
  const char* label;
  std::string text;
  std::string id, version, name;  // QuiltLoader.ID, .Version, .Metadata.Name
  std::string error;
};
void PrintTo(const QuiltCase& row, std::ostream* os) { *os << row.label; }

// A repeated object key merges into what is already there and does not start afresh:
// {"id":"a","version":"1"} followed by {"version":"2"} gives id "a" and version "2". The same
// holds one level down for metadata, and for keys that match only after case folding. A null
// leaves the earlier contents as they were. Type errors name the full dotted path, such as
// quilt_loader.metadata.name, and say "object" or "field" by what the place would have taken.
const QuiltCase quiltCases[] = {
    {"Typical",
     R"({"schema_version":1,"quilt_loader":{"group":"g","id":"q","version":"2",)"
     R"("metadata":{"name":"Q","contributors":{"A":"Owner"}}}})",
     "q", "2", "Q", ""},
    {"EmptyObject", "{}", "", "", "", ""},
    {"TopLevelNull", "null", "", "", "", ""},
    {"FabricKeysIgnored", R"({"id":"f","name":"F","version":"1"})", "", "", "", ""},
    {"LoaderMergesOverDuplicates",
     R"({"quilt_loader":{"id":"a","version":"1"},"quilt_loader":{"version":"2"}})", "a", "2", "",
     ""},
    {"MetadataMergesOverDuplicates",
     R"({"quilt_loader":{"metadata":{"name":"N"},"metadata":{"description":"d"}},)"
     R"("Quilt_Loader":{"id":"q","METADATA":{}}})",
     "q", "", "N", ""},
    {"NullLoaderLeavesIt", R"({"quilt_loader":{"id":"a"},"quilt_loader":null})", "a", "", "", ""},
    {"NullMetadataLeavesIt",
     R"({"quilt_loader":{"metadata":{"name":"N"},"metadata":null,"version":null}})", "", "", "N",
     ""},
    {"FoldedKeys", R"({"QUILT_LOADER":{"ID":"a","Ver\u017Fion":"1","MetaData":{"NAME":"n"}}})", "a",
     "1", "n", ""},
    {"NameOutsideMetadataIgnored", R"({"quilt_loader":{"name":"x","metadata":{"id":"y"}}})", "", "",
     "", ""},
    {"LoaderString", R"({"quilt_loader":"q"})", "", "", "",
     "cannot decode string into object quilt_loader at offset 16"},
    {"LoaderArray", R"({"quilt_loader":[]})", "", "", "",
     "cannot decode array into object quilt_loader at offset 16"},
    {"MetadataNumber", R"({"quilt_loader":{"metadata":1}})", "", "", "",
     "cannot decode number into object quilt_loader.metadata at offset 28"},
    {"VersionNumber", R"({"quilt_loader":{"version":1.0}})", "", "", "",
     "cannot decode number into field quilt_loader.version at offset 27"},
    {"MetadataNameTrue", R"({"quilt_loader":{"metadata":{"name":true}}})", "", "", "",
     "cannot decode boolean into field quilt_loader.metadata.name at offset 36"},
    {"TopLevelArray", "[{}]", "", "", "",
     "cannot decode array into record quilt.mod.json at offset 0"},
    {"SyntaxErrorInMetadata", R"({"quilt_loader":{"metadata":{"name":"n",}}})", "", "", "",
     "invalid character '}' looking for beginning of object key string at offset 40"},
};
class DecodeQuiltModJson : public testing::TestWithParam<QuiltCase> {};
// A row with an error must leave all three values empty even if some were read before the failure.
// In SyntaxErrorInMetadata the name "n" is complete at offset 38 and the error comes at 40, yet
// the returned Name has to be "".
TEST_P(DecodeQuiltModJson, Decodes) {
  const QuiltCase& row = GetParam();
  auto [record, err] = decodeQuiltModJson(row.text);
  EXPECT_EQ(err.text, row.error);
  // A failed decode gives an empty record.
  EXPECT_EQ(record.QuiltLoader.ID, row.error.empty() ? row.id : "");
  // The conditional makes the expectation follow the error, so a failure row that listed values
  // would still demand an empty record.
  EXPECT_EQ(record.QuiltLoader.Version, row.error.empty() ? row.version : "");
  EXPECT_EQ(record.QuiltLoader.Metadata.Name, row.error.empty() ? row.name : "");
}
INSTANTIATE_TEST_SUITE_P(Cases, DecodeQuiltModJson, testing::ValuesIn(quiltCases),
                         [](const auto& row) { return std::string(row.param.label); });

// Strings are scanned a word at a time: a byte that ends the plain run must be found at every
// offset within and across words, in a field's value, in a key and in a skipped value.
TEST(JsonStrings, EveryByteThatEndsARunIsFoundAtEveryOffset) {
  // Only the prefix is fixed; each check below appends the offset it works out from the bytes in
  // front of the control character.
  const std::string controlError =
      "invalid byte 0x1F in string literal (control characters must be escaped) at offset ";
  // Twenty consecutive positions cover every remainder modulo eight at least twice, so with
  // eight-byte words the byte is met in each place of a word and beyond the first one.
  for (size_t at = 0; at < 20; ++at) {
    // The two runs always add up to 19 bytes, so the string keeps its length while the middle
    // moves. At 0 the middle directly follows the opening quote, at 19 it directly precedes the
    // closing one. The subtraction is unsigned: raising the loop bound without raising 19 would
    // wrap it to a huge length.
    const std::string before(at, 'a'), after(19 - at, 'b');
    // Puts the same string under "x", which is skipped, and then under "name", which is kept, so
    // that one call exercises both scans. A byte that fails is reported from "x", since that value
    // is read first; the result is then the error text instead of the name.
    auto name = [&](const std::string& middle) {
      auto [record, err] = decodeFabricModJson(R"({"x":")" + before + middle + after +
                                               R"(","name":")" + before + middle + after + R"("})");
      return err ? err.text : record.Name;
    };
    // The middle is a backslash and a quote. Taking that quote for the end of the string would cut
    // the value short and leave the rest as a syntax error.
    EXPECT_EQ(name("\\\""), before + "\"" + after) << at;
    // A valid two-byte sequence must end the plain run without being changed, wherever a word
    // boundary splits it.
    EXPECT_EQ(name("\xC3\xA9"), before + "\xC3\xA9" + after) << at;
    EXPECT_EQ(name("\xFF"), before + replacement + after) << at;
    // The text {"x":" takes six bytes, so the string's contents begin at offset 6; with three
    // letters in front, the control character is at 9. This covers the skipped value.
    EXPECT_EQ(name("\x1F"), controlError + std::to_string(6 + at)) << at;
    // The field's own scan needs a text without "x", as the skipped value would fail first. The
    // opening {"name":" is nine bytes long, hence 9 + at.
    EXPECT_EQ(decodeFabricModJson("{\"name\":\"" + before + "\x1F\"}").err.text,
              controlError + std::to_string(9 + at));
    // Here the control character sits in a key, whose contents start after the two bytes {" and so
    // at offset 2.
    EXPECT_EQ(decodeFabricModJson("{\"" + before + "\x1F\":1}").err.text,
              controlError + std::to_string(2 + at));
    // Keys that hold UTF-8 or an escape must be read to their true end. They match no field, so
    // success shows in the "name" that follows still being found.
    for (const char* middle : {"\xC3\xA9", "\\u0041"}) {
      auto [record, err] = decodeFabricModJson("{\"" + before + middle + "\":1,\"name\":\"M\"}");
      EXPECT_FALSE(err) << at << err.text;
      EXPECT_EQ(record.Name, "M") << at;
    }
  }
}

// One value read by the decoding reader (as a bound field or object) and by the skipper (under a
// key of the same length that selects nothing, so that the offsets agree): the same verdict and
// the same error text.
struct ValueCase {
  const char* label;
  // Pasted in as it stands, with a closing brace added after it, so a broken value can swallow
  // that brace. The unterminated "abc makes it part of the string and runs to the end of the text,
  // the one ending in a backslash turns it into the bad escape \}, and the unclosed object takes
  // it as its own and leaves the outer one open.
  std::string value;
  bool isObject;  // bound as quilt_loader, else as the field name
  // Whether the whole text decodes, not whether the value is kept: null is valid in both places
  // though it sets nothing.
  bool valid;
};
void PrintTo(const ValueCase& row, std::ostream* os) { *os << row.label; }
// A row may not hold a well-formed value of the wrong type for its place. A number as the name
// would be refused when bound and accepted when skipped, so the two readers would rightly differ.
// Members inside the object rows therefore use keys such as "a" that select nothing in the loader.
const ValueCase valueCases[] = {
    {"PlainString", R"("abc")", false, true},
    {"EveryEscape", R"("\"\\\/\b\f\n\r\t\u0041\uD83D\uDE00")", false, true},
    {"LoneSurrogates", R"("\uDC00\uD800")", false, true},
    {"NotUtf8", "\"\xFF\xC0\xAF\"", false, true},
    {"Null", "null", false, true},
    {"BadEscape", R"("\x")", false, false},
    {"ShortHex", R"("\u12")", false, false},
    {"BadHexDigit", R"("\u12G4")", false, false},
    {"RawControl", "\"a\x01\"", false, false},
    {"RawTab", "\"\t\"", false, false},
    {"Unterminated", R"("abc)", false, false},
    {"EndsInBackslash", R"("abc\)", false, false},
    {"TruncatedNull", "nul", false, false},
    {"NoValue", "", false, false},
    {"NoValueStart", "x", false, false},
    {"EmptyObject", "{}", true, true},
    {"Members", R"({"a":1,"b":[true,null,{"c":"d"}]})", true, true},
    {"WhitespaceEverywhere", " { \"a\" : 1 , \"b\" : { } } ", true, true},
    {"EscapedKey", R"({"\u0061":1})", true, true},
    {"NullObject", "null", true, true},
    {"TrailingComma", R"({"a":1,})", true, false},
    {"MissingColon", R"({"a" 1})", true, false},
    {"MissingComma", R"({"a":1 "b":2})", true, false},
    {"BareKey", "{a:1}", true, false},
    {"Unclosed", R"({"a":1)", true, false},
    {"ErrorInsideMember", R"({"a":[1,]})", true, false},
    {"BadEscapeInKey", R"({"\x":1})", true, false},
    {"ControlInKey", "{\"a\x01\":1}", true, false},
};
// Guards two separate readers against drifting apart: a grammar rule changed in one of them alone
// makes a row fail here.
class ReadersAgree : public testing::TestWithParam<ValueCase> {};
TEST_P(ReadersAgree, OnOneValue) {
  const ValueCase& row = GetParam();
  Error bound, skipped;
  if (row.isObject) {
    bound = decodeQuiltModJson(R"({"quilt_loader":)" + row.value + "}").err;
    // The last letter of the key is replaced, not removed. Both keys keep twelve characters, so
    // the value starts at the same offset and the error texts can be compared whole.
    skipped = decodeQuiltModJson(R"({"quilt_loade_":)" + row.value + "}").err;
  } else {
    bound = decodeFabricModJson(R"({"name":)" + row.value + "}").err;
    // As above with four characters: the value starts at offset 8 under either key.
    skipped = decodeFabricModJson(R"({"nam_":)" + row.value + "}").err;
  }
  EXPECT_EQ(bound.text, skipped.text);
  // Equal texts alone would also pass if both readers wrongly accepted or refused the value, so
  // the verdict is checked against the row as well.
  EXPECT_EQ(!bound, row.valid) << bound.text;
}
INSTANTIATE_TEST_SUITE_P(Cases, ReadersAgree, testing::ValuesIn(valueCases),
                         [](const auto& row) { return std::string(row.param.label); });

// Values under keys that select no field have no depth limit: the skipper keeps its own stack,
// so a recursive one would overflow the call stack here.
TEST(JsonNesting, MillionNestedArraysUnderUnknownKey) {
  constexpr size_t depth = 1'000'000;
  // The name stands after the nesting on purpose: it is only found if the skipper consumes exactly
  // the million closing brackets and returns to the outer object.
  std::string text =
      R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"name":"M"})";
  auto [record, err] = decodeFabricModJson(text);
  EXPECT_EQ(err.text, "");
  EXPECT_EQ(record.Name, "M");
}

// Arrays alone could be skipped with a mere depth counter; mixed levels cannot.
TEST(JsonNesting, DeepMixedNestingUnderUnknownKey) {
  // {"x":[{"a":[{"a":[ ... ]}]}]}: every level alternates, so the stack must track which
  // closing bracket each level needs.
  constexpr size_t depth = 300'000;
  std::string open, close;
  // Each pass adds two levels, 600,000 in all. The closers can be appended in the same loop as the
  // openers because every "}]" is alike, so their order needs no reversing.
  for (size_t i = 0; i < depth; ++i) {
    open += R"([{"a":)";
    close += "}]";
  }
  std::string text = R"({"x":)" + open + "1" + close + "}";
  EXPECT_EQ(decodeFabricModJson(text).err.text, "");

  // The text ends in }]}: the outermost inner object, the outermost array and the root. Exchanging
  // the first two gives ]}}, so all deeper levels close correctly and the error appears only when
  // the stack is almost empty. The object opened by [{"a": is then waiting for a comma or a brace
  // and meets a bracket instead, at the third byte from the end.
  std::string swapped = text;
  swapped[swapped.size() - 3] = ']';  // the innermost-but-one closer no longer matches
  swapped[swapped.size() - 2] = '}';
  EXPECT_EQ(decodeFabricModJson(swapped).err.text,
            "invalid character ']' after object key:value pair at offset " +
                std::to_string(swapped.size() - 3));
}

TEST(JsonNesting, UnclosedDeepNestingEndsAtTextEnd) {
  // The text is five bytes of opening and 100,000 brackets, so the end is reported at offset
  // 100005 and not at a bracket that was left open.
  std::string text = R"({"x":)" + std::string(100'000, '[');
  EXPECT_EQ(decodeFabricModJson(text).err.text,
            "unexpected end of JSON input at offset " + std::to_string(text.size()));
}

}  // namespace
