// launcher_records_test.cpp - the names found in launchers' records, their places, the errors,
// and rewrites that change those names alone.
#include "records/launcher_records.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "text/utf8.h"

namespace {

using namespace std::string_literals;  // "...\0"s keeps a NUL inside the text

constexpr auto prism = RecordFormat::prismIndex;
constexpr auto atLauncher = RecordFormat::atLauncherInstance;
constexpr auto curseForge = RecordFormat::curseForgeInstance;

// A name expected in the text: its token, which occurrence of that token it is, and its value.
struct ExpectedName {
  // The value exactly as the text writes it, quotes and escapes included, because the test
  // searches the row's text for these bytes.
  std::string token;
  // Counted from 0 over every place the token stands in the text, also where it names no jar. In
  // atLauncherRecord "a.jar" stands in the first entry, in the resource pack's and in a later mods
  // entry, so the last of them is occurrence 2.
  size_t occurrence;
  // The value with its escapes decoded, as findRecordNames should give it.
  std::string name;
};

// A text that must be read without an error, and the names it must yield.
struct FindCase {
  const char* label;
  RecordFormat format;
  std::string text;
  // In text order, the order findRecordNames promises. Empty means that the text is read without
  // an error and names no jar.
  std::vector<ExpectedName> names;
};
// gtest finds this by the argument's type and prints a failing row by its label; without it the
// row would be printed as raw bytes.
void PrintTo(const FindCase& row, std::ostream* os) { *os << row.label; }

// The wanted filename stands among others that must be passed over: one in a comment, one in an
// inline table and one under [download]. The last has the same value as the wanted one, so only
// the place found tells the two apart.
const char prismRecord[] = R"toml(# written by hand; filename = 'comment.jar'
filename = 'sodium-fabric-0.5.8+mc1.20.1.jar'   # the jar
name = 'Sodium'
side = 'client'
x-prismlauncher-loaders = [ 'fabric', 'quilt' ]
x-prismlauncher-lock-update = false
extra = { filename = 'inline.jar', mode = 'url' }

[download]
filename = 'sodium-fabric-0.5.8+mc1.20.1.jar'
hash = 'c0ffee'
hash-format = 'sha512'
mode = 'url'
url = 'https://cdn.example/sodium.jar'

[update.modrinth]
mod-id = 'AANobbMI'
version = 'b4hTi3mo'
)toml";

// Four entries count. The others fail one condition each: disabled is true, the type is another
// one or spelled "Mods", the key is "File", or the element is no object. f.jar is taken because
// "disabled" is the string "true" there, not the literal. The mods lists under "other" and at the
// top level stand outside launcher.mods and are not read.
const char atLauncherRecord[] = R"({
  "id": "pack",
  "launcher": {
    "name": "Pack",
    "mods": [
      {"name": "A", "version": "1", "file": "a.jar", "type": "mods", "disabled": false,
       "curseForgeFile": {"id": 1, "files": [1, 2.5e3, -0, null, {"file": "inner.jar"}]}},
      {"file": "b.jar", "type": "mods", "disabled": true},
      {"type": "resourcepack", "file": "a.jar"},
      {"disabled": false, "file": "c\u00e9\"q\"\/.jar", "type": "mods"},
      {"type": "mods", "file": "a.jar"},
      {"file": "d.jar", "type": "Mods"},
      {"File": "e.jar", "type": "mods"},
      {"file": "f.jar", "type": "mods", "disabled": "true"},
      [{"file": "g.jar", "type": "mods"}], "h.jar", 3
    ],
    "other": {"mods": [{"file": "nope.jar", "type": "mods"}]}
  },
  "mods": [{"file": "top.jar", "type": "mods"}]
})";

// In the first entry the inner name stands before the outer one, while the reader collects the
// outer one first, so this text also needs the reader's final sort by place. module.jar and
// scan.jar have the right key at a place that names no jar. The surrogate pair must come out as
// one character of four UTF-8 bytes.
const char curseForgeRecord[] = R"({
  "name": "Pack",
  "installedAddons": [
    {"addonID": 1, "installedFile": {"id": 2, "fileNameOnDisk": "a.jar",
     "modules": [{"foldername": "x", "fileNameOnDisk": "module.jar"}]}, "fileNameOnDisk": "a.jar"},
    {"fileNameOnDisk": "b.jar.disabled", "installedFile": {"fileNameOnDisk": "b.jar.disabled"}},
    {"fileNameOnDisk": "\ud83d\ude00.jar", "installedFile": null},
    {"packageFingerprint": 123}
  ],
  "cachedScans": [{"fileNameOnDisk": "scan.jar"}]
})";

// `piece` `count` times.
std::string repeated(std::string_view piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Rows whose result is least plain: a newline right after ''' is no part of the value, and a
// backslash at a line's end takes the newline and the blanks after it away. "k" and 31 times ".k"
// make 32 parts, the longest key the guard admits. In the latestFile row c.jar is expected only as
// occurrence 1, since without ids latestFile is not known to be the installed file. In filePaths,
// "mods\\" has an empty last component and "Mods" differs in case, so neither gives a name.
const FindCase findCases[] = {
    // Prism's .pw.toml
    {"PrismRecord",
     prism,
     prismRecord,
     {{"'sodium-fabric-0.5.8+mc1.20.1.jar'", 0, "sodium-fabric-0.5.8+mc1.20.1.jar"}}},
    {"PrismBasicStringOddSpacing",
     prism,
     "name = \"\xC3\xA9\"\n  filename\t=   \"caf\\u00e9 \\\"x\\\\\\U0001F600.jar\"\t#\xC3\xA9\n",
     {{"\"caf\\u00e9 \\\"x\\\\\\U0001F600.jar\"", 0, "caf\xC3\xA9 \"x\\\xF0\x9F\x98\x80.jar"}}},
    {"PrismNonAsciiInsideValue",
     prism,
     "filename = '\xC3\xBC\xF0\x9F\x98\x80.jar'\nside = 'both'",
     {{"'\xC3\xBC\xF0\x9F\x98\x80.jar'", 0, "\xC3\xBC\xF0\x9F\x98\x80.jar"}}},
    {"PrismDoubleQuotedKey", prism, "\"filename\" = 'a.jar'\n", {{"'a.jar'", 0, "a.jar"}}},
    {"PrismSingleQuotedKey", prism, "'filename'=\"b.jar\"\n", {{"\"b.jar\"", 0, "b.jar"}}},
    {"PrismEscapedKey", prism, "\"\\u0066ilename\" = 'a.jar'\n", {{"'a.jar'", 0, "a.jar"}}},
    {"PrismCrLfAndByteOrderMark",
     prism,
     "\xEF\xBB\xBFname = 'x'\r\nfilename = 'a.jar'\r\n",
     {{"'a.jar'", 0, "a.jar"}}},
    {"PrismAfterInlineTableAndDottedKey",
     prism,
     "download = { filename = 'x.jar' }\ndl.filename = 'y.jar'\nfilename = 'x.jar'\n",
     {{"'x.jar'", 1, "x.jar"}}},
    {"PrismMultiLineLiteral",
     prism,
     "filename = '''\n\xC3\xA9\na.jar'''\n",
     {{"'''\n\xC3\xA9\na.jar'''", 0, "\xC3\xA9\na.jar"}}},
    {"PrismMultiLineBasic",
     prism,
     "filename = \"\"\"a\\\n   \xC3\xA9.jar\"\"\" # x\n",
     {{"\"\"\"a\\\n   \xC3\xA9.jar\"\"\"", 0, "a\xC3\xA9.jar"}}},
    {"PrismOnlyInTables", prism, "name = 'x'\n[download]\nfilename = 'x.jar'\n[a.filename]\n", {}},
    {"PrismCaseMatters", prism, "Filename = 'x.jar'\n", {}},
    {"PrismKeyOf32Parts",
     prism,
     "k" + repeated(".k", 31) + " = 1\nfilename = 'a.jar'\n",
     {{"'a.jar'", 0, "a.jar"}}},
    // ATLauncher's instance.json
    {"AtLauncherRecord",
     atLauncher,
     atLauncherRecord,
     {{"\"a.jar\"", 0, "a.jar"},
      {"\"c\\u00e9\\\"q\\\"\\/.jar\"", 0, "c\xC3\xA9\"q\"/.jar"},
      {"\"a.jar\"", 2, "a.jar"},
      {"\"f.jar\"", 0, "f.jar"}}},
    {"AtLauncherLastFileWins",
     atLauncher,
     R"({"launcher":{"mods":[{"file":"x.jar","type":"mods","file":"y.jar"}]}})",
     {{"\"y.jar\"", 0, "y.jar"}}},
    {"AtLauncherLastTypeWins",
     atLauncher,
     R"({"launcher":{"mods":[{"file":"x.jar","type":"mods","type":"config"}]}})",
     {}},
    {"AtLauncherLastDisabledWins",
     atLauncher,
     R"({"launcher":{"mods":[{"disabled":true,"file":"x.jar","type":"mods","disabled":false}]}})",
     {{"\"x.jar\"", 0, "x.jar"}}},
    {"AtLauncherLastLauncherWins",
     atLauncher,
     R"({"launcher":{"mods":[{"file":"x.jar","type":"mods"}]},"launcher":{"mods":[]}})",
     {}},
    {"AtLauncherLastModsWins",
     atLauncher,
     R"({"launcher":{"mods":[{"file":"x.jar","type":"mods"}],"mods":null}})",
     {}},
    {"AtLauncherDisabledNotAStringIsLeft",
     atLauncher,
     R"({"launcher":{"mods":[{"file":7,"type":"mods","disabled":true},{"file":7}]}})",
     {}},
    {"AtLauncherEscapedKeysMatch",
     atLauncher,
     R"({"\u006cauncher":{"mods":[{"fil\u0065":"x.jar","type":"\u006dods"}]}})",
     {{"\"x.jar\"", 0, "x.jar"}}},
    {"AtLauncherOtherShapes", atLauncher, R"([{"launcher":{"mods":[]}}])", {}},
    {"AtLauncherNullLauncher", atLauncher, " {\"launcher\" : null} ", {}},
    // The CurseForge app's minecraftinstance.json
    {"CurseForgeRecord",
     curseForge,
     curseForgeRecord,
     {{"\"a.jar\"", 0, "a.jar"},
      {"\"a.jar\"", 1, "a.jar"},
      {"\"b.jar.disabled\"", 0, "b.jar.disabled"},
      {"\"b.jar.disabled\"", 1, "b.jar.disabled"},
      {"\"\\ud83d\\ude00.jar\"", 0, "\xF0\x9F\x98\x80.jar"}}},
    // Notepad writes a byte order mark; the places stay those of the whole text.
    {"AtLauncherByteOrderMark",
     atLauncher,
     "\xEF\xBB\xBF {\"launcher\":{\"mods\":[{\"file\":\"x.jar\",\"type\":\"mods\"}]}}",
     {{"\"x.jar\"", 0, "x.jar"}}},
    {"CurseForgeByteOrderMark",
     curseForge,
     "\xEF\xBB\xBF{\"installedAddons\":[{\"fileNameOnDisk\":\"x.jar\"}]}",
     {{"\"x.jar\"", 0, "x.jar"}}},
    // Until late 2022: the name on disk only in installedFile, with a capital F; fileName is
    // the name on the site.
    {"CurseForgeBefore2023",
     curseForge,
     R"({"installedAddons":[{"addonID":1,"installedFile":{"id":5,"fileName":"Site Name.jar",)"
     R"("FileNameOnDisk":"old.jar"}}]})",
     {{"\"old.jar\"", 0, "old.jar"}}},
    // latestFile names the newest file on the site: the jar only when it is the installed one.
    {"CurseForgeLatestFileOfTheInstalledFile",
     curseForge,
     R"({"installedAddons":[{"latestFile":{"fileNameOnDisk":"a.jar","id":7},)"
     R"("installedFile":{"id":7,"fileNameOnDisk":"a.jar"}},)"
     R"({"installedFile":{"id":7,"fileNameOnDisk":"b.jar"},)"
     R"("latestFile":{"id":8,"fileNameOnDisk":"b2.jar"}},)"
     R"({"latestFile":{"fileNameOnDisk":"c.jar"},"installedFile":{"fileNameOnDisk":"c.jar"}}]})",
     {{"\"a.jar\"", 0, "a.jar"},
      {"\"a.jar\"", 1, "a.jar"},
      {"\"b.jar\"", 0, "b.jar"},
      {"\"c.jar\"", 1, "c.jar"}}},
    // Since 2025: absolute paths; the last component of those in a folder named mods.
    {"CurseForgeFilePaths",
     curseForge,
     R"({"installedAddons":[{"filePaths":["C:\\Users\\p\\Pack\\mods\\a.jar",)"
     R"("C:\\Users\\p\\Pack\\resourcepacks\\a.jar","/home/p/Pack/mods/b.jar","mods\\",)"
     R"("a.jar","C:\\Users\\p\\Pack\\Mods\\c.jar",7,null],"fileNameOnDisk":"a.jar"}]})",
     {{R"("C:\\Users\\p\\Pack\\mods\\a.jar")", 0, "a.jar"},
      {R"("/home/p/Pack/mods/b.jar")", 0, "b.jar"},
      {"\"a.jar\"", 1, "a.jar"}}},
    {"CurseForgeLastInstalledFileWins",
     curseForge,
     R"({"installedAddons":[{"installedFile":{"fileNameOnDisk":"x"},"installedFile":{}}]})",
     {}},
};

// gtest runs the cases of this fixture as suite Cases/FindRecordNames. The plain TEST further down
// runs as suite FindRecordNames, so the two kinds of fixture do not meet in one suite, which gtest
// would report as a failure.
class FindRecordNames : public testing::TestWithParam<FindCase> {};

// The expected place is worked out by searching the text for the token, so the rows need no
// hand-counted offsets.
TEST_P(FindRecordNames, FindsEachNameAtItsToken) {
  const FindCase& row = GetParam();
  auto [names, err] = findRecordNames(row.format, row.text);
  ASSERT_FALSE(err) << err.text;
  // This has to stop the test: the loop runs to the number of names found and indexes row.names
  // with it, which would read past its end if too many were found.
  ASSERT_EQ(names.size(), row.names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const ExpectedName& expected = row.names[i];
    size_t at = row.text.find(expected.token);
    // The check for npos keeps a missing token missing: npos + 1 is 0, so the next search would
    // start over from the beginning of the text.
    for (size_t n = 0; n < expected.occurrence && at != std::string::npos; ++n) {
      at = row.text.find(expected.token, at + 1);
    }
    // Checks the row itself: a mistyped token or too high an occurrence stops here, not as a wrong
    // place of the reader's.
    ASSERT_NE(at, std::string::npos) << expected.token;
    EXPECT_EQ(names[i].begin, at) << i;
    // The end is one past the closing quote. In PrismDoubleQuotedKey the token 'a.jar' begins at
    // 13 and has 7 bytes, so the end is 20.
    EXPECT_EQ(names[i].end, at + expected.token.size()) << i;
    EXPECT_EQ(names[i].name, expected.name) << i;
  }
}

// The label becomes the last part of the test's name, so it must be unique in its table and hold
// only letters and digits; gtest will not run with a repeated label or one with a space or a dash
// in it.
INSTANTIATE_TEST_SUITE_P(Cases, FindRecordNames, testing::ValuesIn(findCases),
                         [](const auto& row) { return std::string(row.param.label); });

// A text that must be refused, with its message. The message is compared whole, offset included,
// because it is what a user gets to see of the problem.
struct ErrorCase {
  const char* label;
  RecordFormat format;
  std::string text;
  std::string error;  // the whole text, or its start when it ends in "..."
};
void PrintTo(const ErrorCase& row, std::ostream* os) { *os << row.label; }

// Offsets count bytes from the start of the whole text, lines and byte order mark included: in
// PrismNotUtf8 the first line takes 11 bytes and "filename = '" 12, so the bad byte is at 23. The
// key guard reports the dot that opens part 33. With one-letter parts dot n is at column 2n, so
// the 32nd is at 64; in the quoted header it is at 6n, so at 192. In JsonLeadingZero the 0 is a
// whole number by itself, and the 1 after it is the fault.
const ErrorCase errorCases[] = {
    {"PrismNotUtf8", prism, "name = 'a'\nfilename = '\xC3(.jar'\n", "not UTF-8 at offset 23"},
    {"PrismOverlongUtf8", prism, "# \xC0\xAF\n", "not UTF-8 at offset 2"},
    {"PrismUnclosedString", prism, "filename = 'x.jar\n", "not valid TOML: ..."},
    {"PrismRepeatedKey", prism, "filename = 'a'\nfilename = 'b'\n", "not valid TOML: ..."},
    {"PrismEscapeOfToml11", prism, "filename = \"\\e.jar\"\n", "not valid TOML: ..."},
    {"PrismInteger", prism, "filename = 3\n", "filename is not a string"},
    {"PrismArray", prism, "filename = ['a.jar']\n", "filename is not a string"},
    {"PrismTable", prism, "[filename]\nx = 1\n", "filename is not a string"},
    // The guards of a descriptor's text: toml++ would recurse once per part, past its stack,
    // and build a node of some 230 bytes for each short key.
    {"PrismKeyOf50000Parts", prism, "k" + repeated(".k", 49'999) + " = 1\n",
     "key of more than 32 dotted parts at line 1, column 64"},
    {"PrismHeaderOf33QuotedParts", prism,
     "filename = 'a.jar'\n[\"k\"" + repeated(" . 'k'", 32) + "]\n",
     "key of more than 32 dotted parts at line 2, column 192"},
    {"PrismTooManyValues", prism, "filename = 'a.jar'\n" + repeated("k=1\n", 120'000),
     "too many values for its size: up to 120003 in 480019 bytes, limit 100117"},
    {"JsonNotUtf8", curseForge, "{\"x\": \"\xED\xA0\x80\"}", "not UTF-8 at offset 7"},
    {"JsonTrailingComma", atLauncher, R"({"launcher":{"mods":[1,]}})",
     "not valid JSON: unexpected character ']' at offset 23"},
    {"JsonAfterValue", atLauncher, "{} x", "not valid JSON: unexpected character 'x' at offset 3"},
    {"JsonEmpty", atLauncher, "", "not valid JSON: unexpected end of text at offset 0"},
    {"JsonUnclosed", curseForge, R"({"installedAddons":[{"fileNameOnDisk":"a.jar")",
     "not valid JSON: unexpected end of text at offset 45"},
    {"JsonLeadingZero", curseForge, R"({"x":[01]})",
     "not valid JSON: unexpected character '1' at offset 7"},
    {"JsonControlInString", atLauncher, "{\"x\":\"a\tb\"}",
     "not valid JSON: control character in string at offset 7"},
    {"JsonBadEscape", atLauncher, R"({"x":"\x"})",
     "not valid JSON: bad escape in string at offset 7"},
    {"JsonBadUnicodeEscape", atLauncher, R"({"x":"\u12G4"})",
     "not valid JSON: bad \\u escape at offset 10"},
    {"JsonSecondByteOrderMark", curseForge, "\xEF\xBB\xBF\xEF\xBB\xBF{}",
     "not valid JSON: unexpected byte 0xEF at offset 3"},
    {"JsonByteOrderMarkThenNotUtf8", atLauncher, "\xEF\xBB\xBF{\"\xC3\"}", "not UTF-8 at offset 5"},
    {"JsonNul", curseForge, "{}\0"s, "not valid JSON: unexpected byte 0x00 at offset 2"},
    {"JsonBadLiteral", atLauncher, R"({"launcher":{"mods":[{"disabled":tru}]}})",
     "not valid JSON: unexpected character '}' at offset 36"},
    // A value no record reads is checked as strictly, each fault at the byte it is met.
    {"JsonSkippedStringUnended", curseForge, R"({"x":"abc)",
     "not valid JSON: unexpected end of text at offset 9"},
    {"JsonSkippedKeyNotAString", curseForge, R"({"x":{1:2}})",
     "not valid JSON: unexpected character '1' at offset 6"},
    {"JsonSkippedKeyWithoutColon", curseForge, R"({"x":{"a" 1}})",
     "not valid JSON: unexpected character '1' at offset 10"},
    {"JsonSkippedObjectClosedAsArray", curseForge, R"({"x":{"a":1]})",
     "not valid JSON: unexpected character ']' at offset 11"},
    {"JsonSkippedNoValue", curseForge, R"({"x":]})",
     "not valid JSON: unexpected character ']' at offset 5"},
    {"JsonSkippedFractionWithoutDigits", curseForge, R"({"x":1.})",
     "not valid JSON: unexpected character '}' at offset 7"},
    {"JsonSkippedExponentWithoutDigits", curseForge, R"({"x":[1e+]})",
     "not valid JSON: unexpected character ']' at offset 9"},
    {"AtLauncherFileNotAString", atLauncher,
     R"({"launcher":{"mods":[{"type":"mods"},{"type":"mods","file":null}]}})",
     "launcher.mods[1].file is not a string at offset 59"},
    {"CurseForgeNotAString", curseForge, R"({"installedAddons":[{"fileNameOnDisk":["a.jar"]}]})",
     "installedAddons[0].fileNameOnDisk is not a string at offset 38"},
    {"CurseForgeInnerNotAString", curseForge,
     R"({"installedAddons":[{},{"installedFile":{"fileNameOnDisk":1}}]})",
     "installedAddons[1].installedFile.fileNameOnDisk is not a string at offset 58"},
};

class FindRecordNamesFails : public testing::TestWithParam<ErrorCase> {};

// Wants the exact message, and no names along with it.
TEST_P(FindRecordNamesFails, WithItsError) {
  const ErrorCase& row = GetParam();
  auto [names, err] = findRecordNames(row.format, row.text);
  // A failed read gives no names, even where a good one came before the fault: JsonUnclosed ends
  // right after a complete "a.jar".
  EXPECT_TRUE(names.empty());
  // Messages that go on with toml++'s own description are compared only up to the dots, so the
  // rows do not depend on that library's wording.
  if (row.error.ends_with("...")) {
    EXPECT_TRUE(err.text.starts_with(row.error.substr(0, row.error.size() - 3))) << err.text;
  } else {
    EXPECT_EQ(err.text, row.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FindRecordNamesFails, testing::ValuesIn(errorCases),
                         [](const auto& row) { return std::string(row.param.label); });

// A reader that called itself once for each bracket would run out of stack here, so this holds
// skipValue to working without such recursion.
TEST(FindRecordNames, DeepNestingOutsideTheNamesIsSkipped) {
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  // The launcher key after the nested value shows that skipping ends exactly behind the last
  // closing bracket; ending anywhere else would make the rest invalid JSON.
  auto [names, err] = findRecordNames(atLauncher, "{\"x\":" + deep + ",\"launcher\":{}}");
  EXPECT_FALSE(err) << err.text;
  auto unclosed = findRecordNames(curseForge, "{\"x\":" + std::string(1'000'000, '['));
  // The opening {"x": takes 5 bytes and the brackets 1,000,000, so the text ends at offset
  // 1000005.
  EXPECT_EQ(unclosed.err.text, "not valid JSON: unexpected end of text at offset 1000005");
}

// A record in which at least one jar is named old.jar, and the whole text wanted once those names
// are newName.
struct RewriteCase {
  const char* label;
  RecordFormat format;
  std::string text;
  std::string newName;
  // The whole text, not only the new token, so a change to any other byte fails too.
  std::string expected;
};
void PrintTo(const RewriteCase& row, std::ostream* os) { *os << row.label; }

const RewriteCase rewriteCases[] = {
    {"LiteralStaysLiteral", prism, "filename = 'old.jar' # c\n[download]\nfilename = 'old.jar'\n",
     "new \xC3\xA9\"\\.jar",
     "filename = 'new \xC3\xA9\"\\.jar' # c\n[download]\nfilename = 'old.jar'\n"},
    {"LiteralWithQuoteBecomesBasic", prism, "filename='old.jar'\n", "it's \"x\".jar",
     "filename=\"it's \\\"x\\\".jar\"\n"},
    {"LiteralWithControlsBecomesBasic", prism, "filename = 'old.jar'",
     "a\tb\nc\rd\be\ff\x01g\x7Fh\x1F.jar"s,
     "filename = \"a\\tb\\nc\\rd\\be\\ff\\u0001g\\u007Fh\\u001F.jar\""},
    {"LiteralWithNul", prism, "filename = 'old.jar'", "a\0.jar"s, "filename = \"a\\u0000.jar\""},
    {"BasicGetsEscapes", prism, "\"filename\" = \"old.jar\"\r\n", "a\"b\\c'\xF0\x9F\x98\x80.jar",
     "\"filename\" = \"a\\\"b\\\\c'\xF0\x9F\x98\x80.jar\"\r\n"},
    {"MultiLineLiteralBecomesOneLine", prism, "filename = '''\nold.jar'''\nname = 'x'\n", "new.jar",
     "filename = 'new.jar'\nname = 'x'\n"},
    {"MultiLineBasicBecomesOneLine", prism, "filename = \"\"\"old\\\n .jar\"\"\"\n", "new's.jar",
     "filename = \"new's.jar\"\n"},
    {"JsonEveryName", atLauncher,
     R"({"launcher":{"mods":[{"file":"old.jar","type":"mods"},{"type":"mods","file":"o\u006cd.jar"}]}})",
     "q\"\\/\n\t\b\f\r\x01\x1F\x7F\xC3\xA9.jar",
     "{\"launcher\":{\"mods\":[{\"file\":\"q\\\"\\\\/"
     "\\n\\t\\b\\f\\r\\u0001\\u001F\x7F\xC3\xA9.jar\","
     "\"type\":\"mods\"},{\"type\":\"mods\",\"file\":\"q\\\"\\\\/\\n\\t\\b\\f\\r\\u0001\\u001F\x7F"
     "\xC3\xA9.jar\"}]}}"},
    {"JsonPathKeepsItsFolders", curseForge,
     R"({"installedAddons":[{"filePaths":["C:\\P\u0061ck\\mods\\old.jar"]}]})", "n\"ew.jar",
     R"({"installedAddons":[{"filePaths":["C:\\Pack\\mods\\n\"ew.jar"]}]})"},
    {"JsonByteOrderMarkStays", atLauncher,
     "\xEF\xBB\xBF{\"launcher\":{\"mods\":[{\"file\":\"old.jar\",\"type\":\"mods\"}]}}", "new.jar",
     "\xEF\xBB\xBF{\"launcher\":{\"mods\":[{\"file\":\"new.jar\",\"type\":\"mods\"}]}}"},
    {"JsonBothFields", curseForge,
     "{ \"installedAddons\" : [ { \"fileNameOnDisk\" : \"old.jar\" ,\n"
     "  \"installedFile\" : { \"fileNameOnDisk\" : \"old.jar\" } } ] }\n",
     "new.jar",
     "{ \"installedAddons\" : [ { \"fileNameOnDisk\" : \"new.jar\" ,\n"
     "  \"installedFile\" : { \"fileNameOnDisk\" : \"new.jar\" } } ] }\n"},
};

class WithRecordName : public testing::TestWithParam<RewriteCase> {};

// Renames old.jar throughout the row's text, compares the bytes, then reads the result back to see
// that the escapes decode to the same name.
TEST_P(WithRecordName, WritesTheNameInTheTokensForm) {
  const RewriteCase& row = GetParam();
  auto [names, err] = findRecordNames(row.format, row.text);
  ASSERT_FALSE(err) << err.text;
  // withRecordName writes to every token it is given, so the choice of names is made here.
  // erase_if keeps the order of the rest, and withRecordName needs them in text order.
  std::erase_if(names, [](const RecordName& name) { return name.name != "old.jar"; });
  // A row in which nothing is named old.jar would otherwise test no rewrite at all.
  ASSERT_FALSE(names.empty());
  auto rewritten = withRecordName(row.format, row.text, names, row.newName);
  ASSERT_FALSE(rewritten.err) << rewritten.err.text;
  EXPECT_EQ(rewritten.value, row.expected);
  auto [again, againErr] = findRecordNames(row.format, rewritten.value);
  ASSERT_FALSE(againErr) << againErr.text;
  ASSERT_FALSE(again.empty());
  // Looking at the first name is enough, since the first name found in each row is an old.jar and
  // so has been rewritten.
  EXPECT_EQ(again[0].name, row.newName);
}

INSTANTIATE_TEST_SUITE_P(Cases, WithRecordName, testing::ValuesIn(rewriteCases),
                         [](const auto& row) { return std::string(row.param.label); });

// Both refusals, and the case with no names at all.
TEST(WithRecordName, RefusesANameThatIsNotUtf8AndTokensOutOfPlace) {
  const std::string text = "filename = 'old.jar'\n";
  auto [names, err] = findRecordNames(prism, text);
  ASSERT_FALSE(err);
  EXPECT_EQ(withRecordName(prism, text, names, "a\xFF.jar").err.text, "new name is not UTF-8");
  // The token stands at 11 to 20. After the first copy of it the text is written up to 20, so the
  // second, beginning at 11, is refused as out of order.
  EXPECT_EQ(withRecordName(prism, text, {names[0], names[0]}, "a.jar").err.text,
            "a name's place is not in the text");
  // The text has 21 bytes, so a token that ends at 99 cannot be in it.
  EXPECT_EQ(withRecordName(atLauncher, text, {{0, 99, "x"}}, "a.jar").err.text,
            "a name's place is not in the text");
  // With nothing to replace, the text comes back byte for byte.
  auto none = withRecordName(prism, text, {}, "a.jar");
  EXPECT_EQ(none.value, text);
}

// ---- Generated records: a rewrite changes the renamed values and nothing else -------------

// Characters a jar's name may hold, chosen so that every escape and form is exercised.
const char* const nameCharacters[] = {
    "a",  "b",  "-",  ".",  "+",    "/",    " ",        "'",
    "\"", "\\", "\t", "\n", "\x01", "\x7F", "\xC3\xA9", "\xF0\x9F\x98\x80"};

// Between none and five characters from the table, then ".jar", so a name is never empty. Two
// draws can give the same name, and the checks below hold for that too.
std::string randomName(std::mt19937& random) {
  std::string name;
  // The 16 is the number of entries in nameCharacters and must change with it: too high reads past
  // the table, too low leaves the last entries unused.
  for (size_t n = random() % 6; n > 0; --n) name += nameCharacters[random() % 16];
  return name + ".jar";
}

// True about once in `outOf` calls, which must not be 0. It takes one number from the shared
// generator, so adding or removing a call changes everything generated after it.
bool pick(std::mt19937& random, unsigned outOf) { return random() % outOf == 0; }

// Up to two characters out of `kinds`, which must not be empty. The caller passes only what the
// format allows at that spot, such as no line feed around TOML's equals sign.
std::string whitespace(std::mt19937& random, std::string_view kinds) {
  std::string out;
  for (size_t n = random() % 3; n > 0; --n) out += kinds[random() % kinds.size()];
  return out;
}

// The code points of valid UTF-8 `text`.
std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> out;
  while (!text.empty()) {
    char32_t codePoint = 0;
    // The length is 0 for bytes that are not UTF-8, and then the loop would never end; hence the
    // precondition on the text.
    size_t length = decodeUtf8(text, codePoint);
    out.push_back(codePoint);
    text.remove_prefix(length);
  }
  return out;
}

// Goes from the highest digit to the lowest and pads with zeros: hex(0xE9, 4) is "00e9". Digits
// above the count asked for are dropped.
std::string hex(unsigned value, int digits) {
  std::string out;
  for (int i = digits - 1; i >= 0; --i) out += "0123456789abcdef"[(value >> (4 * i)) & 15];
  return out;
}

// `name` as a JSON string, each character written plainly or escaped at random.
std::string randomJsonString(std::mt19937& random, std::string_view name) {
  std::string out = "\"";
  for (char32_t c : codePoints(name)) {
    // What JSON does not allow raw in a string. U+007F is not among it, so it may be written
    // plainly.
    const bool mustEscape = c == '"' || c == '\\' || c < 0x20;
    // About a third of the other characters are escaped although they need not be, so the reader
    // meets tokens that differ from the name they hold.
    if (!mustEscape && !pick(random, 3)) {
      appendUtf8(out, c);
    } else if (c == '"' || c == '\\' || (c == '/' && pick(random, 2))) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n' && pick(random, 2)) {
      out += "\\n";
    } else if (c >= 0x10000) {
      out += "\\u" + hex(0xD800 + ((c - 0x10000) >> 10), 4) + "\\u" +
             hex(0xDC00 + ((c - 0x10000) & 0x3FF), 4);
    } else {
      out += "\\u" + hex(c, 4);
    }
  }
  return out + "\"";
}

// A generated text in pieces; the pieces that are names are where a rewrite may write.
struct Piece {
  Piece(std::string plain) : text(std::move(plain)) {}  // NOLINT: pieces are written as text
  // For a name: the token as it stands in the text, with its quotes and escapes, and the value it
  // must decode to.
  Piece(std::string token, std::string decoded)
      : text(std::move(token)), isName(true), name(std::move(decoded)) {}
  std::string text;
  // Set only where the reader must find a name. A jar's name in a piece without it is a decoy,
  // which the reader must pass over and a rewrite must leave alone.
  bool isName = false;
  std::string name;  // decoded, for a name
};

struct Generated {
  // Joined in order the pieces are the whole text, with nothing between them, so the place of a
  // name is the summed length of the pieces before it.
  std::vector<Piece> pieces;
  std::string text() const {
    std::string out;
    for (const Piece& piece : pieces) out += piece.text;
    return out;
  }
};

// A JSON object of `members` (each a run of pieces) in the order given, with random spacing.
void appendJsonObject(std::mt19937& random, std::vector<Piece>& out,
                      const std::vector<std::vector<Piece>>& members) {
  out.push_back({"{" + whitespace(random, " \t\n\r")});
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out.push_back({whitespace(random, " \n") + "," + whitespace(random, " \t\n")});
    // The members are copied piece by piece, not joined into one string, so names keep their marks
    // however deep the object is nested.
    out.insert(out.end(), members[i].begin(), members[i].end());
  }
  out.push_back({whitespace(random, " \t\n\r") + "}"});
}

std::vector<Piece> jsonMember(std::mt19937& random, std::string_view key,
                              std::vector<Piece> value) {
  std::vector<Piece> member{{randomJsonString(random, key) + whitespace(random, " \t") + ":" +
                             whitespace(random, " \n")}};
  member.insert(member.end(), value.begin(), value.end());
  return member;
}

// One piece that is not marked as a name, whatever jar its text mentions.
std::vector<Piece> plainJson(std::string text) { return {{std::move(text)}}; }

std::vector<Piece> nameJson(std::mt19937& random, const std::string& name) {
  return {{randomJsonString(random, name), name}};
}

// Some value that holds no name: nested, with keys that name jars elsewhere.
std::vector<Piece> otherJson(std::mt19937& random, const std::string& name) {
  // Decoys hold the keys and jar names that readers look for, one level too deep or in the wrong
  // place. The list under fileNameOnDisk would be an error where a name belongs, so it also shows
  // that the reader does not judge values there.
  switch (random() % 5) {
    case 0:
      return plainJson("[1, -2.5e+3, true, false, null, {}, []]");
    case 1:
      return plainJson("{\"file\": " + randomJsonString(random, name) +
                       ", \"type\": \"mods\", \"fileNameOnDisk\": [" +
                       randomJsonString(random, name) + "]}");
    case 2:
      return plainJson("[[[{\"launcher\": {\"mods\": [{\"file\": \"x.jar\"}]}}]]]");
    case 3:
      return plainJson(randomJsonString(random, name));
    default:
      return plainJson("0");
  }
}

// An instance.json whose names are `names` or others, with entries that name no jar around.
Generated generateAtLauncher(std::mt19937& random, const std::string& oldName) {
  std::vector<Piece> mods{{"[" + whitespace(random, " \n")}};
  // From none to four entries. `n` counts up beside `entry` only to tell the first one, which has
  // no comma before it.
  for (size_t entry = random() % 5, n = 0; entry > 0; --entry, ++n) {
    // About half the entries name the jar to be renamed; the others must keep their names and move
    // only with the text.
    const std::string name = pick(random, 2) ? oldName : randomName(random);
    const unsigned kind = random() % 4;  // 0, 1: taken; 2: disabled; 3: another type
    std::vector<std::vector<Piece>> members;
    // The name is marked only for the kinds that count. Disabled entries and those of another type
    // carry the same token unmarked, so checkRename fails if the reader returns it.
    members.push_back(
        jsonMember(random, "file",
                   kind < 2 ? nameJson(random, name) : plainJson(randomJsonString(random, name))));
    members.push_back(jsonMember(random, "type", plainJson(kind == 3 ? "\"config\"" : "\"mods\"")));
    // A disabled entry needs the key. Others have it as false or lack it, which must mean the
    // same.
    if (kind == 2 || pick(random, 2)) {
      members.push_back(jsonMember(random, "disabled", plainJson(kind == 2 ? "true" : "false")));
    }
    if (pick(random, 2))
      members.push_back(jsonMember(random, "curseForgeFile", otherJson(random, name)));
    // The reader cannot decide on an entry before its end, since "type" or "disabled" may now come
    // after "file".
    std::shuffle(members.begin(), members.end(), random);
    if (kind == 1) {  // an earlier file that the later one replaces
      // Put in front after the shuffle: the last of two equal keys counts, so shuffled with the
      // rest this decoy could end up as the one that does.
      members.insert(members.begin(),
                     jsonMember(random, "file", plainJson(randomJsonString(random, oldName))));
    }
    if (n > 0) mods.push_back({"," + whitespace(random, " \n")});
    appendJsonObject(random, mods, members);
  }
  mods.push_back({whitespace(random, " \n") + "]"});
  std::vector<Piece> launcher;
  std::vector<std::vector<Piece>> launcherMembers{
      jsonMember(random, "mods", mods), jsonMember(random, "name", otherJson(random, oldName))};
  std::shuffle(launcherMembers.begin(), launcherMembers.end(), random);
  appendJsonObject(random, launcher, launcherMembers);
  // The top-level "mods" is a decoy; only the one inside "launcher" is read.
  std::vector<std::vector<Piece>> root{jsonMember(random, "launcher", launcher),
                                       jsonMember(random, "mods", otherJson(random, oldName)),
                                       jsonMember(random, "id", otherJson(random, oldName))};
  std::shuffle(root.begin(), root.end(), random);
  if (pick(random, 3)) {  // an earlier launcher that the later one replaces
    // Inserted after the shuffle for the same reason as the repeated "file". Its entry is complete
    // and names the old jar, so a reader that kept names from an earlier launcher would return one
    // too many.
    root.insert(root.begin(), jsonMember(random, "launcher",
                                         plainJson("{\"mods\": [{\"type\": \"mods\", \"file\": " +
                                                   randomJsonString(random, oldName) + "}]}")));
  }
  Generated generated;
  generated.pieces.push_back({whitespace(random, " \n")});
  appendJsonObject(random, generated.pieces, root);
  return generated;
}

// A minecraftinstance.json with both names in each entry, in either order.
Generated generateCurseForge(std::mt19937& random, const std::string& oldName) {
  // These entries have no latestFile, filePaths or ids; the tables above cover those.
  std::vector<Piece> addons{{"["}};
  for (size_t entry = random() % 4, n = 0; entry > 0; --entry, ++n) {
    const std::string name = pick(random, 2) ? oldName : randomName(random);
    std::vector<std::vector<Piece>> fileMembers{
        jsonMember(random, "fileNameOnDisk", nameJson(random, name)),
        jsonMember(random, "modules", otherJson(random, name))};
    std::shuffle(fileMembers.begin(), fileMembers.end(), random);
    std::vector<Piece> installedFile;
    appendJsonObject(random, installedFile, fileMembers);
    // In about a quarter of the entries the outer name is drawn anew, so a rename can concern one
    // name of an entry and not the other.
    std::vector<std::vector<Piece>> members{
        jsonMember(random, "fileNameOnDisk",
                   nameJson(random, pick(random, 4) ? randomName(random) : name)),
        jsonMember(random, "installedFile", installedFile),
        jsonMember(random, "addonID", plainJson("12"))};
    // Either name may now come first in the text, so the reader's order of collecting is no longer
    // always the order of the places.
    std::shuffle(members.begin(), members.end(), random);
    if (n > 0) addons.push_back({","});
    appendJsonObject(random, addons, members);
  }
  addons.push_back({"]"});
  std::vector<std::vector<Piece>> root{jsonMember(random, "installedAddons", addons),
                                       jsonMember(random, "name", otherJson(random, oldName))};
  std::shuffle(root.begin(), root.end(), random);
  Generated generated;
  appendJsonObject(random, generated.pieces, root);
  generated.pieces.push_back({whitespace(random, " \n")});
  return generated;
}

// Whether TOML lets a one-line literal string hold the name. Unlike the rewriter's own test this
// admits a tab, so the generated texts also have literals with a raw tab, a form the rewriter does
// not choose.
bool fitsLiteral(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '\'' || (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
  });
}

// `name` as a TOML basic string, one-line or multi-line, each character plain or escaped.
std::string randomTomlBasic(std::mt19937& random, std::string_view name, bool multiLine) {
  std::string out = multiLine ? "\"\"\"" : "\"";
  for (char32_t c : codePoints(name)) {
    // What a TOML basic string may not hold raw: as in JSON, but with U+007F added and the tab
    // allowed.
    const bool mustEscape = c == '"' || c == '\\' || (c < 0x20 && c != '\t') || c == 0x7F;
    // A line-ending backslash also trims the blanks after it, so none goes before a blank.
    if (multiLine && c != ' ' && c != '\t' && pick(random, 4)) out += "\\\n  ";
    if (!mustEscape && !pick(random, 3)) {
      appendUtf8(out, c);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n' && pick(random, 2)) {
      out += "\\n";
    } else if (c >= 0x10000 || pick(random, 3)) {
      // TOML has no surrogate pairs; a character above U+FFFF is written with \U and eight digits,
      // U+1F600 as \U0001f600. Others take this long form about one time in three.
      out += "\\U" + hex(c, 8);
    } else {
      out += "\\u" + hex(c, 4);
    }
  }
  return out + (multiLine ? "\"\"\"" : "\"");
}

// A .pw.toml whose top-level filename is `oldName`, with others around it in tables.
Generated generatePrism(std::mt19937& random, const std::string& oldName) {
  Generated generated;
  auto& pieces = generated.pieces;
  // One kind of line end serves for the file's own lines, so about a third of the records are CRLF
  // throughout, apart from line feeds inside a multi-line value.
  const char* const lineEnd = pick(random, 3) ? "\r\n" : "\n";
  auto line = [&](std::string text) { pieces.push_back({text + lineEnd}); };
  if (pick(random, 2)) line("# filename = 'commented.jar'");
  if (pick(random, 2)) line("name = \"\xC3\xA9\"");
  if (pick(random, 2)) line("inline = { filename = 'x.jar', n = [1, 2.5, true] }");
  if (pick(random, 2)) line("dl.filename = \"y.jar\"");
  // Four spellings of one key. The reader looks the key up in the parsed table and so must find it
  // under any of them.
  const char* const keys[] = {"filename", "\"filename\"", "'filename'", "\"\\u0066ilename\""};
  pieces.push_back({whitespace(random, " \t") + keys[random() % 4] + whitespace(random, " \t") +
                    "=" + whitespace(random, " \t")});
  std::string token;
  const bool literal = fitsLiteral(oldName) && pick(random, 2);
  if (literal && pick(random, 2)) {
    // The newline after the opening quotes is optional and no part of the value, so the piece's
    // decoded name is the same with and without it.
    token = "'''" + std::string(pick(random, 2) ? "\n" : "") + oldName + "'''";
  } else if (literal) {
    token = "'" + oldName + "'";
  } else {
    token = randomTomlBasic(random, oldName, pick(random, 3));
  }
  // The only marked piece of the record; every other filename stands in a comment or a table.
  pieces.push_back({token, oldName});
  line(whitespace(random, " \t") + (pick(random, 2) ? "# \xF0\x9F\x98\x80 'x'" : ""));
  if (pick(random, 2)) line("side = 'client'");
  line("");
  // Keys from here on belong to a table. A line meant for the top level has to be added above this
  // one, and the filename line must stay above it.
  line("[download]");
  line("filename = '" + std::string(pick(random, 2) ? "old" : "other") + ".jar'");
  line("[update.modrinth]");
  line("mod-id = 'AANobbMI'");
  return generated;
}

// Renames every name equal to `oldName` and checks that only those tokens changed, that they
// now read `newName`, and that the other names stayed where they were, read as before.
void checkRename(RecordFormat format, const Generated& generated, const std::string& oldName,
                 const std::string& newName) {
  // Works in three steps: the names found must match the marked pieces, the rewrite must differ
  // from the pieces only at renamed tokens, and withRenamedNames must give the same result as
  // withRecordName.
  const std::string text = generated.text();
  auto [names, err] = findRecordNames(format, text);
  ASSERT_FALSE(err) << err.text << "\n" << text;
  std::vector<const Piece*> expected;
  for (const Piece& piece : generated.pieces) {
    if (piece.isName) expected.push_back(&piece);
  }
  // The checks that follow pair names and pieces by index, so a difference in number must end this
  // here.
  ASSERT_EQ(names.size(), expected.size()) << text;
  for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(names[i].name, expected[i]->name) << text;

  std::vector<RecordName> renamed = names;
  // Works on a copy, because the full list is still needed for the other names and for the second
  // way of rewriting.
  std::erase_if(renamed, [&](const RecordName& name) { return name.name != oldName; });
  auto rewritten = withRecordName(format, text, renamed, newName);
  ASSERT_FALSE(rewritten.err) << rewritten.err.text;
  auto [newNames, newErr] = findRecordNames(format, rewritten.value);
  ASSERT_FALSE(newErr) << newErr.text << "\n" << rewritten.value;
  ASSERT_EQ(newNames.size(), names.size()) << rewritten.value;

  // Piece by piece, the text is the old one but for the renamed tokens.
  std::string rebuilt;
  // Counts name pieces only: the n-th of them belongs to newNames[n], since both are in text order
  // and equal in number.
  size_t nameIndex = 0;
  for (const Piece& piece : generated.pieces) {
    if (!piece.isName) {
      rebuilt += piece.text;
      continue;
    }
    const RecordName& now = newNames[nameIndex++];
    // What is rebuilt so far is the expected text before this name, so its length is where the
    // token must begin. It shifts with the growth or shrinkage of the tokens renamed before it.
    ASSERT_EQ(now.begin, rebuilt.size()) << rewritten.value;
    if (piece.name == oldName) {
      EXPECT_EQ(now.name, newName);
      // The new token's bytes are taken from the result, because this check does not predict
      // whether it is a literal or a basic string; that it reads as newName has just been checked.
      rebuilt += rewritten.value.substr(now.begin, now.end - now.begin);
    } else {
      EXPECT_EQ(now.name, piece.name);
      rebuilt += piece.text;
      EXPECT_EQ(now.end, rebuilt.size());
    }
  }
  // Also catches bytes lost or added after the last name, which the checks of places cannot see.
  EXPECT_EQ(rewritten.value, rebuilt);

  // Renamed in memory and written in one pass, the text is the same, and so are the places.
  std::vector<RecordName> marked = names;
  // Sets the names as withRenamedNames wants them: the new name already in place, the flag raised,
  // and begin and end still those of the old text.
  for (RecordName& name : marked) {
    if (name.name == oldName) {
      name.name = newName;
      name.renamed = true;
    }
  }
  // The call also changes `marked`, moving its places to the new text and clearing the flags,
  // which the loop below relies on.
  EXPECT_EQ(withRenamedNames(format, text, marked), rewritten.value);
  for (size_t i = 0; i < marked.size(); ++i) {
    // Places must match those of a fresh read; otherwise a second rename on the same list would
    // cut the text in the wrong spots.
    EXPECT_EQ(marked[i].begin, newNames[i].begin);
    EXPECT_EQ(marked[i].end, newNames[i].end);
    EXPECT_FALSE(marked[i].renamed);
  }

  // toml++ gives a second opinion: the old text's tree with only the top-level filename replaced
  // must equal the tree of the new text, so no other value or table has changed.
  if (format == RecordFormat::prismIndex) {
    toml::table expectedTree = toml::parse(text);
    expectedTree.insert_or_assign("filename", newName);
    EXPECT_EQ(toml::parse(rewritten.value), expectedTree) << rewritten.value;
  }
}

TEST(RenameGeneratedRecords, ChangesTheRenamedValuesAlone) {
  // The seed is fixed, so a failing document comes up again when the test is rerun.
  std::mt19937 random(20261226);
  for (int document = 0; document < 300; ++document) {
    const std::string oldName = randomName(random);
    const std::string newName = randomName(random);
    // Adds the document's number to a failure inside checkRename, which by itself would not tell
    // which round it came from.
    SCOPED_TRACE("document " + std::to_string(document));
    checkRename(prism, generatePrism(random, oldName), oldName, newName);
    checkRename(atLauncher, generateAtLauncher(random, oldName), oldName, newName);
    checkRename(curseForge, generateCurseForge(random, oldName), oldName, newName);
    // An ASSERT in checkRename leaves only that function, so without this the loop would go on
    // through the remaining documents after a failure.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
