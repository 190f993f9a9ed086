// mcmod_info_test.cpp - mcmod.info: its forms, Gson's lenient grammar, the binding, the refusals.
#include "mod/mcmod_info.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Must stay defined above mcmodCases, whose rows build their expected names from it: globals of
// one source file are initialized in the order they are defined.
const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct McmodCase {
  // Also the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* label;
  std::string text;
  // Being empty does not by itself mean a refusal: EmptyList decodes to no entries, and its empty
  // error text tells the two apart.
  std::vector<McmodInfoEntry> expected;  // empty for a refusal
  // Offsets count bytes from 0. A syntax error mostly gives the place where reading stopped, but
  // an unterminated string or comment gives its start. A binding refusal gives the start of the
  // top-level value, so the blank that opens SingleEntryListField makes its offset 1.
  std::string error;                     // the whole error text; empty: the text decodes
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// McmodCase. Without it a failing row would be printed as raw bytes and not by its label.
void PrintTo(const McmodCase& row, std::ostream* os) { *os << row.label; }

// Some rows rest on one detail of the reader. A double quote does not end an unquoted value, so
// 1.7.10" keeps it, while a blank does: in UnquotedValueEndsAtBlank the value is Two, and the w at
// offset 11 stands where a comma or brace belongs. In SurrogateBytesOneReplacement ED A0 80 and
// the cut-off ED A0 give one replacement each, but E0 80 gives two, since 80 cannot follow E0.
// Binding faults count entries from 1 and are reported only once the whole text has been read, so
// a syntax error further on takes precedence.
const McmodCase mcmodCases[] = {
    // The forms
    {"List",
     R"([{"modid":"a","name":"A","version":"1"},{"modid":"b"}])",
     {{"a", "A", "1"}, {"b", "", ""}},
     ""},
    {"EmptyList", "[]", {}, ""},
    {"Wrapper",
     R"({"modListVersion":2,"modList":[{"modid":"a","version":"1"}]})",
     {{"a", "", "1"}},
     ""},
    {"WrapperVersionString",
     R"({"modListVersion":"2","modList":[{"modid":"a"}]})",
     {{"a", "", ""}},
     ""},
    {"OldWrapperVersion3",
     R"({"modinfoversion":3,"modlist":[{"modid":"a"}]})",
     {{"a", "", ""}},
     ""},
    {"WrapperWithoutVersion", R"({"modList":[{"modid":"a"}]})", {{"a", "", ""}}, ""},
    {"WrapperOwnKeysIgnored", R"({"modid":"x","modList":[{"modid":"a"}]})", {{"a", "", ""}}, ""},
    {"CurrentListBeforeOld",
     R"({"modList":[{"modid":"a"}],"modlist":[{"modid":"b"}]})",
     {{"a", "", ""}},
     ""},
    {"SingleEntry", R"({"name":"E","modid":"m","version":"1.0.0.0"})", {{"m", "E", "1.0.0.0"}}, ""},
    {"WrapperKeyCaseMatters", R"({"ModList":[{"modid":"a"}],"modid":"b"})", {{"b", "", ""}}, ""},
    {"WrapperKeyInsideEntry", R"([{"modinfoversion":2,"modid":"a"}])", {{"a", "", ""}}, ""},
    {"NullEntryPassedOver", R"([null,{"modid":"a"}])", {{"a", "", ""}}, ""},

    // The binding: exact keys, the last of repeated keys, values of other types
    {"KeyCaseMatters", R"([{"modId":"a","Name":"N","VERSION":"1"}])", {{"", "", ""}}, ""},
    {"EscapedKey", R"([{"mod\u0069d":"a"}])", {{"a", "", ""}}, ""},
    {"LastRepeatedKeyWins", R"([{"modid":"a","modid":"b"}])", {{"b", "", ""}}, ""},
    {"LaterTextOverridesList", R"([{"version":[1],"version":"2"}])", {{"", "", "2"}}, ""},
    {"NullEmptiesField", R"([{"name":"A","name":null}])", {{"", "", ""}}, ""},
    {"NumberAsWritten", R"([{"version":1.10,"modid":-0}])", {{"-0", "", "1.10"}}, ""},
    {"BooleanInLowerCase", R"([{"version":TRUE,"name":False}])", {{"", "false", "true"}}, ""},
    {"OtherKeysAnyType",
     R"([{"modid":"a","authorList":"x","useDependencyInformation":"true",)"
     R"("screenshots":{"a":[1,{}]}}])",
     {{"a", "", ""}},
     ""},

    // Gson's lenient grammar
    {"RawLineBreakInString",
     "[{\"modid\":\"a\",\"description\":\"one\ntwo\",\"name\":\"N\r\n\"}]",
     {{"a", "N\r\n", ""}},
     ""},
    {"Comments", "# c\n[/* c */{\"modid\"://c\n\"a\"}]// c", {{"a", "", ""}}, ""},
    {"SingleQuotes", R"([{'modid':'a"b','name':"it's"}])", {{"a\"b", "it's", ""}}, ""},
    {"UnquotedNamesAndValues", "[{modid:a-b.c,name:Two}]", {{"a-b.c", "Two", ""}}, ""},
    {"UnquotedValueEndsAtBlank", "[{name:Two words}]", {}, "unterminated object at offset 11"},
    {"UnquotedValue",
     "[{modid:iron_chest,version:@VERSION@}]",
     {{"iron_chest", "", "@VERSION@"}},
     ""},
    {"UnquotedValueWithQuotes", R"([{"version":1.7.10",x:1}])", {{"", "", "1.7.10\""}}, ""},
    {"LeadingZeroIsText", R"([{"version":007}])", {{"", "", "007"}}, ""},
    {"EqualsAndArrowAndSemicolons",
     R"([{"modid"="a";"name"=>"N"};{"modid":"b"}])",
     {{"a", "N", ""}, {"b", "", ""}},
     ""},
    {"MissingElementsAreNull",
     R"([,{"modid":"a"},,{"modid":"b"},])",
     {{"a", "", ""}, {"b", "", ""}},
     ""},
    {"NonExecutePrefix", ")]}'\n[{\"modid\":\"a\"}]", {{"a", "", ""}}, ""},
    {"Escapes",
     R"([{"name":"\t\/\'\q\u00e9\ud83d\ude00\ud800"}])",
     {{"", "\t/'q\xC3\xA9\xF0\x9F\x98\x80" + replacement, ""}},
     ""},
    {"EscapedQuotes", R"([{"name":"a\"b\\",'version':'it\'s'}])", {{"", "a\"b\\", "it's"}}, ""},
    {"EscapedMultibyteCharacter", "[{\"name\":\"\\\xC3\xA9\"}]", {{"", "\xC3\xA9", ""}}, ""},
    {"Latin1ByteReplaced",
     "[{\"name\":\"N\xFC"
     "cke\"}]",
     {{"", "N" + replacement + "cke", ""}},
     ""},
    {"SurrogateBytesOneReplacement",
     "[{\"name\":\"\xED\xA0\x80|\xED\xA0|\xE0\x80\"}]",
     {{"", replacement + "|" + replacement + "|" + replacement + replacement, ""}},
     ""},
    {"TruncatedSequenceOneReplacement", "[{\"name\":\"\xE2\x82\"}]", {{"", replacement, ""}}, ""},
    {"Utf8Kept",
     "[{\"name\":\"MC\xE7\x99\xBE \xC2\xA7"
     "4Red\"}]",
     {{"",
       "MC\xE7\x99\xBE \xC2\xA7"
       "4Red",
       ""}},
     ""},

    // What Gson's reader refuses
    {"Empty", " \n", {}, "no JSON value at offset 2"},
    {"OnlyComment", "/* x */", {}, "no JSON value at offset 7"},
    {"CommaBeforeBrace", R"([{"modid":"a",}])", {}, "expected a name at offset 14"},
    {"MissingComma", R"([{"modid":"a" "name":"b"}])", {}, "unterminated object at offset 14"},
    {"ListWithoutCommas", R"([{"authorList":["a" "b"]}])", {}, "unterminated list at offset 20"},
    {"RunTogether",
     R"([{"modid": sakura"name": "Sakura"}])",
     {},
     "unterminated object at offset 23"},
    {"ValueMissing", R"([{"modid":,"name":"a"}])", {}, "expected a value at offset 10"},
    {"ColonMissing", R"([{"modid" "a"}])", {}, "expected ':' after a name at offset 10"},
    {"UnterminatedString", R"([{"modid":"a}])", {}, "unterminated string at offset 10"},
    {"UnterminatedComment", "[{\"modid\":\"a\"}] /* x", {}, "unterminated comment at offset 16"},
    {"BadUnicodeEscape",
     R"(["\u12G4"])",
     {},
     "a \\u escape without four hexadecimal digits at offset 6"},
    {"ShortUnicodeEscape", R"(["\u12)", {}, "unterminated escape sequence at offset 2"},
    {"FormFeedIsNoBlank", "[\f{}]", {}, "expected a value at offset 1"},
    {"SecondValue", "[] []", {}, "more text after the top-level value at offset 3"},
    {"TextAfterValue", "[]}", {}, "more text after the top-level value at offset 2"},
    {"Unclosed", R"([{"modid":"a"})", {}, "end of input in a list at offset 14"},
    {"UnclosedObject", R"([{"modid":"a")", {}, "end of input in an object at offset 13"},
    {"EndAfterName", R"([{"modid":)", {}, "end of input where a value belongs at offset 10"},

    // What Forge's binding refuses, or cannot take as a mod list
    {"ListAsModid",
     R"([{"modid":["a"]}])",
     {},
     "entry 1: \"modid\" is a list, not a text at offset 0"},
    {"ObjectAsVersion",
     R"({"modList":[{"modid":"a"},{"version":{}}]})",
     {},
     "entry 2: \"version\" is an object, not a text at offset 0"},
    {"TextEntry",
     R"(["a",{"modid":"b"}])",
     {},
     "entry 1 of the mod list is not an object at offset 0"},
    {"ModListNotList", R"({"modList":{"modid":"a"}})", {}, "\"modList\" is not a list at offset 0"},
    {"ModListNull",
     R"({"modListVersion":2,"modList":null})",
     {},
     "\"modList\" is not a list at offset 0"},
    {"ModListVersionList",
     R"({"modListVersion":[2],"modList":[]})",
     {},
     "\"modListVersion\" is a list, not a text at offset 0"},
    {"SingleEntryListField",
     R"( {"name":["a"]})",
     {},
     "\"name\" is a list, not a text at offset 1"},
    {"TopLevelText",
     R"("modid")",
     {},
     "the top-level value is not a list or an object at offset 0"},
    {"TopLevelNull", "null", {}, "the top-level value is null at offset 0"},
};

// TEST_P and the instantiation below must both use this name. The plain depth test needs a suite
// name of its own, because GoogleTest does not let TEST and TEST_P share one.
class McmodInfo : public testing::TestWithParam<McmodCase> {};

// Runs once for each row and checks accepted and refused texts alike, with no branch between them.
TEST_P(McmodInfo, Decodes) {
  const McmodCase& row = GetParam();
  const auto [entries, err] = decodeMcmodInfo(row.text);
  // Compares the whole message, so a change to its wording or offset fails here; for a text that
  // decodes, both sides are empty.
  EXPECT_EQ(err.text, row.error);
  // Stops before the loop can index past the shorter list. For a refusal it also checks that no
  // entry is handed out: in ObjectAsVersion the first entry binds, yet the fault in the second
  // leaves the result empty.
  ASSERT_EQ(entries.size(), row.expected.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // The fields are compared one by one because McmodInfoEntry defines no equality operator.
    EXPECT_EQ(entries[i].ModID, row.expected[i].ModID) << "entry " << i;
    EXPECT_EQ(entries[i].Name, row.expected[i].Name) << "entry " << i;
    EXPECT_EQ(entries[i].Version, row.expected[i].Version) << "entry " << i;
  }
}

// ValuesIn turns each row into a separate test, so one failing row does not hide the others and a
// row can be run alone by its label.
INSTANTIATE_TEST_SUITE_P(Cases, McmodInfo, testing::ValuesIn(mcmodCases),
                         [](const testing::TestParamInfo<McmodCase>& row) {
                           return std::string(row.param.label);
                         });

// Nesting beyond the limit is refused, not followed down the stack; at the limit it is read.
TEST(McmodInfoLimits, Depth) {
  // Puts depth nested lists into the member x of one entry: nested(2) is [{"x":[[]]}]. The mod
  // list is level 1 and the entry level 2, so the innermost list is at level depth + 2.
  const auto nested = [](size_t depth) {
    return "[{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}]";
  };
  // 126 + 2 = 128, the deepest level that is still read.
  EXPECT_FALSE(decodeMcmodInfo(nested(126)).err);
  const Error deep = decodeMcmodInfo(nested(127)).err;
  // The text before the nested lists takes 6 bytes, so the 127th bracket is at offset 132. It is
  // consumed before the depth is checked, hence 133.
  EXPECT_EQ(deep.text, "nested deeper than 128 levels at offset 133");
  // None of these lists is closed, but the reader meets the depth limit at the 129th bracket, long
  // before the end of the text, so the recursion does not grow with the input.
  EXPECT_TRUE(decodeMcmodInfo(std::string(100000, '[')).err);
}

}  // namespace
