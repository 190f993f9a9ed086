// make_fuzz_seeds.cpp - writes the seed corpora of the fuzz targets: archives built with the
// tests' JarBuilder, one per kind of fixture, and descriptor texts written for the purpose.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/class_file_writer.h"
#include "testing/test_util.h"

namespace {

// One corpus file: `name` becomes its file name, so it has to be unique within a folder, and
// `bytes` its whole content. A seed given as a plain literal ends at its first NUL; one that needs
// a zero byte has to build its string with a length.
struct Seed {
  const char* name;
  std::string bytes;
};

// Runs `build` at once on a fresh builder and takes the bytes after it returns. The lambdas passed
// in may therefore capture the caller's locals by reference.
std::string archive(const std::function<void(JarBuilder&)>& build) {
  JarBuilder jar;
  build(jar);
  return jar.bytes();
}

const char fabricJson[] = R"({
  "schemaVersion": 1,
  "id": "example",
  "version": "1.2.3+mc1.20.1",
  "name": "Example Mod",
  "depends": {"fabricloader": ">=0.14", "minecraft": ["1.20", "1.20.1"]},
  "entrypoints": {"main": ["net.example.Example"]},
  "custom": {"numbers": [0, -1, 2.5e10, 1E-3, true, false, null]}
})";
const char quiltJson[] = R"({
  "schema_version": 1,
  "quilt_loader": {
    "group": "net.example",
    "id": "example",
    "version": "4.0.0",
    "metadata": {"name": "Quilted \u00e9xample \ud83d\ude00", "contributors": {"A": "Owner"}},
    "depends": [{"id": "quilt_loader", "versions": ">=0.19"}]
  }
})";
// The raw string needs its own delimiter, because the text holds `)"` in "[47,)" and a plain R"(
// would end there. \e stands in a comment, a basic string, a literal string and a multi-line basic
// string, places where TOML treats a backslash differently.
const char forgeToml[] = R"toml(modLoader = "javafml"
loaderVersion = "[47,)"
license = 'MIT'
# a comment with \e that stays as it is

[[mods]]
modId = "examplemod"
version = "1.0.0"
displayName = "Example \e[1mMod\e[0m"
description = '''
Literal \e kept.'''

[[mods]]
modId = "second"
version = "2.0"
displayName = """Multi \
   line \e"""

[[dependencies.examplemod]]
modId = "forge"
mandatory = true
versionRange = "[47,)"
ordering = "NONE"
side = "BOTH"
)toml";

// Bytes that deflate hardly at all, so that an archive is as large as its entries.
std::string noise(size_t size) {
  std::string out(size, '\0');
  // The fixed start value makes every run write the same bytes.
  uint32_t state = 12345;
  for (char& c : out) {
    state = state * 1103515245 + 12345;
    // Takes the top byte of the state: in a generator modulo 2^32 the low bits repeat after short
    // periods, the lowest merely alternating, and would deflate well.
    c = static_cast<char>(state >> 24);
  }
  return out;
}

std::vector<Seed> archiveSeeds() {
  // Two JSON texts in a row, used only as a compressible payload of some hundred bytes and never
  // as a descriptor.
  const std::string small = std::string(fabricJson) + std::string(quiltJson);
  // The open reads the last 64 KiB; entries before them are read by refilling the window.
  const std::string pastTheTail = noise(70 << 10);
  // Beyond the whole-buffer limit, so that the streaming path runs, yet small once deflated.
  const std::string large(9 << 20, 'x');
  // The seeds form three groups: well-formed jars, unusual but readable layouts, and fields that
  // contradict the data. Small payloads keep the files short, which lets the fuzzer mutate them
  // quickly; the seeds built on `large` are small only on disk.
  return {
      {"fabric_jar", archive([&](JarBuilder& jar) {
         jar.jarToolFolder("META-INF/");
         jar.deflated("net/example/Example.class", small);
         jar.stored("fabric.mod.json", fabricJson);
       })},
      {"quilt_jar", archive([&](JarBuilder& jar) { jar.deflated("quilt.mod.json", quiltJson); })},
      {"forge_jar", archive([&](JarBuilder& jar) {
         jar.folder("META-INF/");
         jar.deflated("META-INF/mods.toml", forgeToml).dataDescriptor(true);
       })},
      {"empty", archive([](JarBuilder&) {})},
      {"data_descriptor_unsigned",
       archive([&](JarBuilder& jar) { jar.deflated("a", small).dataDescriptor(false); })},
      {"data_descriptor_flag_without_descriptor", archive([&](JarBuilder& jar) {
         // Flag value 8 is bit 3, by which ZIP announces a data descriptor after the data. Neither
         // entry here asks the builder for a descriptor, so the flag promises something that is
         // not there: for "a" it is set through directoryFlags, for "b" through flags.
         jar.deflated("a", small).directoryFlags(8);
         jar.stored("b", "x").flags(8);
       })},
      {"stored_data_descriptor",
       archive([&](JarBuilder& jar) { jar.stored("a", "x").dataDescriptor(); })},
      {"zip64", archive([&](JarBuilder& jar) {
         jar.deflated("a", small).zip64();
         jar.stored("u", "only the size").zip64(JarEntry::zip64Uncompressed);
         jar.zip64();
       })},
      {"zip64_data_descriptor",
       archive([&](JarBuilder& jar) { jar.deflated("a", small).dataDescriptor().zip64(); })},
      {"zip64_prefix_unadjusted", archive([&](JarBuilder& jar) {
         jar.stored("a", "x").zip64();
         jar.zip64().prefix(std::string(40, 'P'), PrefixOffsets::unadjusted);
       })},
      {"prefix_adjusted", archive([&](JarBuilder& jar) {
         jar.stored("a", "x");
         jar.prefix("#!/bin/sh\n", PrefixOffsets::adjusted);
       })},
      {"prefix_unadjusted", archive([&](JarBuilder& jar) {
         jar.deflated("a", small);
         // ZIP readers find an archive from its end, so bytes in front of it are possible. The two
         // prefix seeds put the same 10 bytes there and differ in whether the recorded offsets
         // take them into account.
         jar.prefix("#!/bin/sh\n", PrefixOffsets::unadjusted);
       })},
      {"comment_and_trailer", archive([](JarBuilder& jar) {
         jar.stored("a", "x");
         jar.comment("a comment").trailer("after the end");
       })},
      {"directory_order", archive([](JarBuilder& jar) {
         jar.stored("first", "1");
         jar.stored("second", "2");
         // The numbers are positions in the order the entries were added. Two entries get three
         // directory records: "second", "first", then "second" again, so the directory neither
         // follows the file order nor names each entry once.
         jar.directoryOrder({1, 0, 1});
       })},
      {"trailing_after_stream",
       archive([&](JarBuilder& jar) { jar.deflated("a", small).appendToPayload("tail"); })},
      {"crc_zero", archive([](JarBuilder& jar) { jar.stored("a", "x").crc(0); })},
      {"crc_wrong", archive([](JarBuilder& jar) { jar.stored("a", "x").crc(1); })},
      {"folder_fields",
       archive([](JarBuilder& jar) { jar.folder("x/").method(12).crc(5).dataDescriptor(false); })},
      {"folder_with_data", archive([](JarBuilder& jar) { jar.stored("x/", "data"); })},
      {"encrypted", archive([](JarBuilder& jar) { jar.stored("a", "x").encrypted(); })},
      {"other_method", archive([&](JarBuilder& jar) { jar.deflated("a", small).method(12); })},
      {"count_wrong", archive([](JarBuilder& jar) {
         jar.stored("a", "x");
         // One entry is present and two are recorded, so the count disagrees with the directory.
         jar.recordedEntryCount(2);
       })},
      {"deflated_short", archive([&](JarBuilder& jar) {
         // Records one byte more than the stream inflates to; "large_longer" below does the
         // opposite on the streaming path, recording one byte less.
         jar.deflated("a", small).uncompressedSize(small.size() + 1);
       })},
      {"stream_cut", archive([&](JarBuilder& jar) {
         // Takes three bytes off the size rawDeflate gives for the same data, so the recorded
         // range stops before the stream does.
         jar.deflated("a", small).compressedSize(rawDeflate(small).size() - 3);
       })},
      {"past_the_tail", archive([&](JarBuilder& jar) {
         // The padding puts a.class more than 64 KiB before the end of the archive, while b.class
         // and fabric.mod.json stay within the tail. Walking this jar thus goes from data outside
         // the first read to data inside it.
         jar.deflated("a.class", small);
         jar.deflated("pad.bin", pastTheTail);
         jar.stored("b.class", small).dataDescriptor(false);
         jar.stored("fabric.mod.json", fabricJson);
       })},
      {"past_the_tail_walked_backwards", archive([&](JarBuilder& jar) {
         jar.deflated("a.class", small);
         jar.stored("pad.bin", pastTheTail);
         jar.deflated("b.class", small);
         // Lists the last entry first, so the walk begins in the tail and then has to go back past
         // the padding to reach a.class.
         jar.directoryOrder({2, 1, 0});
       })},
      {"large_streams", archive([&](JarBuilder& jar) { jar.deflated("big", large); })},
      {"large_data_descriptor",
       archive([&](JarBuilder& jar) { jar.deflated("big", large).dataDescriptor(false); })},
      {"large_longer", archive([&](JarBuilder& jar) {
         // With `large` at 9 MiB, the stream still has one byte to give when the recorded size is
         // reached.
         jar.deflated("big", large).uncompressedSize(large.size() - 1);
       })},
  };
}

std::vector<Seed> jsonSeeds() {
  return {
      {"fabric", fabricJson},
      {"quilt", quiltJson},
      {"null", "null"},
      {"empty_object", " { } "},
      {"case_folded", R"({"ID":"a","VERSION":"1","N\u0041ME":"b","\u017Fchema":0,"\u212A":1})"},
      {"repeated_keys", R"({"name":"a","name":null,"name":"b","quilt_loader":{"id":"x"},)"
                        R"("quilt_loader":{"version":"2","metadata":null}})"},
      {"escapes", R"({"name":"\"\\\/\b\f\n\r\t\u0000\ud800\udbff\udc00x\ud83d\ude00"})"},
      {"invalid_utf8", "{\"name\":\"\xE2\x82\x41\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\"}"},
      {"wrong_type", R"({"version":1})"},
      {"deep_unbound", R"({"x":[[[[{"a":[{"b":{}}]}]]]],"name":"n"})"},
      {"numbers", R"([-0, 0.5, 1e+5, -12E-0, 123456789012345678901234567890])"},
      {"bom", "\xEF\xBB\xBF{}"},
      {"trailing", R"({"name":"a"} x)"},
  };
}

// These are ordinary literals, so each backslash of the TOML is doubled in the source. In
// "escape_kinds" the value of d reads "\\e" in the file: an escaped backslash followed by a plain
// e, which must not be mistaken for the escape \e.
std::vector<Seed> tomlSeeds() {
  return {
      {"forge", forgeToml},
      {"escape_kinds",
       "a = \"\\e\"\nb = '\\e'\nc = \"\"\"\\e\\\\e\\\"\"\"\"\n\"k\\e\" = 1\n# \\e\nd = "
       "\"\\\\e\"\n"},
      {"bom_and_unicode", "\xEF\xBB\xBF[[mods]]\nmodId=\"\xC3\xA9\\e\"\nversion=\"1\"\n"},
      {"dotted_keys", "a.b.c.d = 1\n[x.y.\"z\"]\nq = [1, [2, [3]], {t = {u = 1}}]\n"},
      {"wrong_types", "[[mods]]\nmodId = 1\n"},
      {"mods_not_array", "mods = \"x\"\n"},
      {"dates", "t = 1979-05-27T07:32:00Z\nd = 1979-05-27\nh = 0x1F\nf = 6.02e23\ni = inf\n"},
  };
}

// The first byte chooses the record's format (0: .pw.toml, 1: instance.json, 2:
// minecraftinstance.json), the second is the length of the new name that follows; the record
// comes after it.
std::string repeated(std::string_view piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

std::vector<Seed> recordSeeds() {
  // The format is the byte value 0, 1 or 2, not a digit, and std::string(1, format) keeps the zero
  // that a literal would lose. The length has to fit one byte: a name over 255 bytes would make
  // the target cut the record in the wrong place. seed(0, "n.jar", text) gives the bytes 0 and 5,
  // then n.jar, then the text.
  auto seed = [](char format, std::string newName, std::string text) {
    return std::string(1, format) + static_cast<char>(newName.size()) + newName + text;
  };
  return {
      {"prism_literal",
       seed(0, "new \xC3\xA9'.jar",
            "# filename = 'comment.jar'\nfilename = 'old.jar' # x\nname = 'Old'\n"
            "x-prismlauncher-loaders = [ 'fabric' ]\n\n[download]\nfilename = 'old.jar'\n"
            "hash = 'c0ffee'\n[update.curseforge]\nfile-id = 1\nproject-id = 2\n")},
      {"prism_basic", seed(0, "a\tb\x01.jar", "\"filename\"\t=  \"o\\u006cd \\\"x\\\\.jar\"\r\n")},
      {"prism_multi_line",
       seed(0, "n.jar", "filename = \"\"\"o\\\n  ld.jar\"\"\"\nx = { filename = '''y'''}\n")},
      {"prism_not_a_string", seed(0, "n.jar", "filename = [1]\n")},
      {"at_launcher",
       seed(1, "n\"\\/\n.jar",
            R"({"id":"p","launcher":{"name":"P","mods":[{"name":"A","file":"a.jar","type":"mods",)"
            R"("disabled":false,"curseForgeFile":{"id":1,"file":"x"}},{"file":"a.jar","type":)"
            R"("mods","disabled":true},{"type":"resourcepack","file":"a.jar"},)"
            R"({"file":"b.jar","type":"mods","file":"\u0061.jar"}]},"mods":[]})")},
      {"at_launcher_repeated_launcher",
       seed(1, "n.jar", R"({"launcher":{"mods":[{"type":"mods","file":"a"}]},"launcher":null})")},
      {"at_launcher_not_a_string",
       seed(1, "n.jar", R"({"launcher":{"mods":[{"type":"mods","file":7}]}})")},
      {"curse_forge",
       seed(2, "n\xF0\x9F\x98\x80.jar",
            "{\n  \"installedAddons\": [\n    {\"installedFile\": {\"fileNameOnDisk\": \"a.jar\"},"
            " \"fileNameOnDisk\": \"a.jar\"},\n    {\"fileNameOnDisk\": \"b.jar.disabled\","
            " \"installedFile\": null}\n  ],\n  \"cachedScans\": [[{}], -1.5e3, true]\n}\n")},
      {"curse_forge_bad_json",
       seed(2, "n.jar", R"({"installedAddons":[{"fileNameOnDisk":"a"},]})")},
      // Refused by the guards before toml++ sees them: a key of 50,000 parts (toml++ recurses
      // once per part), a header of quoted parts one past the limit, and more values than the
      // text's size allows.
      {"prism_deep_key", seed(0, "n.jar", "k" + repeated(".k", 49'999) + " = 1\n")},
      {"prism_deep_header",
       seed(0, "n.jar", "filename = 'a.jar'\n[\"k\"" + repeated(" . 'k'", 32) + "]\n")},
      {"prism_many_values",
       seed(0, "n.jar", "filename = 'a.jar'\nx = [" + repeated("1,", 110'000) + "]\n")},
  };
}

// The first byte is the name's length: 0x0B is 11, which splits "Example Mod1.0.0+mc" into
// "Example Mod" and "1.0.0+mc"; 0x10 is 16 and leaves "1/2/3" as the version. That byte is a
// separate literal because a hex escape takes in every hex digit after it, and "\x0BExample" would
// begin with the escape \x0BE.
std::vector<Seed> nameSeeds() {
  return {
      {"ascii", std::string("\x0B") + "Example Mod1.0.0+mc"},
      {"filtered", std::string("\x10") + "A<>;:\"|?*/\\ name1/2/3"},
      {"unicode", std::string("\x0C") + "Caf\xC3\xA9 \xF0\x9F\x98\x80" + "1.0"},
      {"boundaries", std::string("\x30") +
                         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90"
                         "\x80\x80\xF4\x8F\xBF\xBF\xF4\x90\x80\x80\xED\xA0\x80"
                         "\xC0\x80\xC1\xBF\xE0\x9F\xBF\xF5\x80\xFF" +
                         "v"},
  };
}

// Versions separated by line feeds: real ones, and the rule's edges side by side.
std::vector<Seed> versionSeeds() {
  // Neighbouring lines differ in the one point under test. In "game_prefix", 0.12.9 and 0.12.10
  // order one way as text and the other way as numbers; the long numbers in "huge" do not fit 64
  // bits, so they cannot be compared as built-in integers.
  return {
      {"game_prefix", "mc1.20.4-0.12.9\nmc1.20.4-0.12.10\nmc1.20.1-0.11.2"},
      {"build_suffixes", "1.1.4+1.20.4+fabric\n1.1.10+1.20.4+fabric\n0.92.0+1.20.1"},
      {"pre_releases", "1.0.0-beta.2\n1.0.0-beta.11\n1.0.0-rc.1\n1.0\n1.0.0-alpha\n1.0-pre"},
      {"snapshot", "1.4.0-rc.2\n1.4.0-SNAPSHOT\n1.4.0\n1.4.1"},
      {"zeros", "1.0\n1.0.0\n1.00\n1.0.0-rc\n1.0.5\n1.0."},
      {"unordered", "1.2-fabric\n1.2-quilt\nv1.0.1\n\nr1.2-hotfix\n1.0-beta2"},
      {"huge", "1.99999999999999999999999\n1.100000000000000000000000\n1.0099"},
      {"shared_file", "10\n2\n1/0\n1/1\n11"},
      {"numbering_change", "2.8.10\n1.20-2.8.11\n1.20-2.8.10\n2.8.9\n1.0-rc-1\n1.-2"},
  };
}

// Replaces files of the same name but leaves others in the folder, so a renamed seed remains
// beside its new copy. Stops at the first file it cannot write, keeping those already written. A
// folder that cannot be created raises an exception instead of returning false.
bool writeSeeds(const std::filesystem::path& folder, const std::vector<Seed>& seeds) {
  std::filesystem::create_directories(folder);
  for (const Seed& seed : seeds) {
    // Binary mode keeps line feeds as they are where text mode would translate them; several seeds
    // depend on exact CR and LF bytes.
    std::ofstream out(folder / seed.name, std::ios::binary);
    out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", (folder / seed.name).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

// The first byte is the length of the wanted name that follows; the manifest comes after it.
std::vector<Seed> manifestSeeds() {
  const std::string name = "Implementation-Version";
  // The name is 22 bytes long. The target takes the first byte modulo 32, so a wanted name of 32
  // bytes or more would be split wrongly.
  const std::string lead(1, static_cast<char>(name.size()));
  // In "continued" each continuation line loses just its first space, so the value reads
  // "0.92.2+1.11.8+1.20.1 x", and the header's name differs from the wanted one in case.
  // "carriage_returns" ends its lines with CR alone.
  return {
      {"gradle", lead + name +
                     "Manifest-Version: 1.0\r\nImplementation-Version: 12.0.0.10\r\n\r\n"
                     "Name: net/example/\r\nImplementation-Version: 9\r\n\r\n"},
      {"continued", lead + name + "implementation-version: 0.92.2+1.11.8\n +1.20.1\n  x\n"},
      {"carriage_returns", lead + name + "X: y\rImplementation-Version: 3\r\rZ: 1\r"},
      {"malformed",
       lead + name + "bogus\n 1\nImplementation-Version:2\nImplementation-Version: \n"},
  };
}

// The shapes of real mcmod.info files, written small: each form, and the lenient readings.
std::vector<Seed> mcmodSeeds() {
  // Some strings break off after a hex escape because the next character, such as the 4 in "4Red",
  // is itself a hex digit and would join the escape. The line feed inside "description" is a real
  // one, which strict JSON forbids within a string.
  return {
      {"list",
       "[\n{\n  \"modid\": \"examplemod\",\n  \"name\": \"Example Mod\",\n"
       "  \"version\": \"${version}\",\n  \"authorList\": [\"a\", \"b\"],\n"
       "  \"description\": \"two\nlines\"\n}\n]\n"},
      {"wrapper",
       "{\"modListVersion\": \"2\", \"modList\": [{\"modid\": \"m\", "
       "\"version\": \"1.2\", \"useDependencyInformation\": \"true\"}, "
       "{\"modid\": \"n\", \"parent\": \"m\", \"version\": \"\"}]}"},
      {"old_wrapper",
       "{\r\n\t\"modinfoversion\": 3,\r\n\t\"modlist\": [{\"modid\": "
       "\"P|Core\", \"name\": \"Project: \xC2\xA7"
       "4Red\", \"version\": "
       "\"@VERSION@.@BUILD@\"}]\r\n}\r\n"},
      {"single_entry",
       "{\"name\": \"E\", \"version\": \"1.0.0.0\", \"modid\": \"mod_E\", "
       "\"dependencies\": [\"mod_F\",],}"},
      {"lenient",
       "# c\n[{modid: iron, version: \xE2\x80\x9C"
       "6.0\xE2\x80\x9D, 'name'=>'N\xFC',"
       " /* c */ \"mcversion\": ${mcversion}\", x: [,;]}]"},
  };
}

// Class files: @Mod in each package, beside annotations of every element tag, a pool of every
// tag with Long and Double slots, members with attributes, modified UTF-8.
std::vector<Seed> classSeeds() {
  using Value = ElementValue;
  // 1LL << 40 has its only set bit in the upper 32-bit half, so a reader that dropped or swapped
  // the halves of a Long would get another value. The list holds an empty array as its second
  // element, which gives nesting and a zero count together.
  const Annotation config{"Lnet/example/Config;",
                          {{"b", Value::integer(-1, 'B')},
                           {"j", Value::longValue(1LL << 40)},
                           {"d", Value::doubleValue(2.5)},
                           {"f", Value::floatValue(0.5F)},
                           {"type", Value::classValue("Ljava/lang/String;")},
                           {"side", Value::enumValue("Lnet/example/Side;", "CLIENT")},
                           {"list", Value::array({Value::integer(1), Value::array({})})},
                           {"inner", Value::annotation({"Lnet/example/Inner;", {}})}}};
  ClassFileWriter everything;
  // A Long or Double takes up two constant-pool indexes. Putting both first shifts every later
  // index, so a reader that counted one for each would resolve the wrong entries from here on.
  everything.longValue(-1);
  everything.doubleBits(0x7FF8000000000000);
  everything.floatBits(0x3F800000);
  everything.string("text");
  // Taken before the raw entries below, which store these indexes in their bytes.
  const uint16_t nat = everything.nameAndType("run", "()V");
  const uint16_t methodref = everything.methodref("java/lang/Object", "<init>", "()V");
  // Raw entries give the tag and then the body. Tag 15, a method handle, has a kind byte and a
  // two-byte big-endian index; its high byte is written as 0, so the index has to stay below 256.
  // The same holds for the indexes in the next three entries.
  everything.entry(15, std::string{5, 0, static_cast<char>(methodref)});
  everything.entry(16, std::string{0, static_cast<char>(everything.utf8("()V"))});
  everything.entry(18, std::string{0, 0, 0, static_cast<char>(nat)});
  everything.entry(20, std::string{0, static_cast<char>(everything.utf8("net/example"))});
  everything.interface("java/lang/Runnable");
  everything.field("count", "I", {{"ConstantValue", std::string{0, 1}}});
  everything.method("run", "()V", {{"Code", std::string(12, '\0') + "\xB1"}});
  // `config` stands before the @Mod annotation, so a reader has to step over every kind of value
  // in it to reach the mod's fields. The strings are in modified UTF-8: NUL is the two bytes C0
  // 80, and U+1F600 is written as two surrogates of three bytes each.
  everything.annotations({config,
                          {std::string(forgeModType),
                           {{"modid", Value::string("examplemod")},
                            {"name", Value::string("Example \xC0\x80Mod")},
                            {"version", Value::string("\xED\xA0\xBD\xED\xB8\x80")}}}});
  everything.attribute("SourceFile", std::string{0, 1});
  ClassFileWriter invisible;
  invisible.annotations({{std::string(cpwModType), {{"modid", Value::string("old")}}}}, false);
  return {
      {"forge", modClassFile(forgeModType, "jei", "Just Enough Items", "4.16.1.301")},
      {"cpw", modClassFile(cpwModType, "OpenComputers", "", "@VERSION@")},
      {"everything", everything.bytes()},
      {"invisible", invisible.bytes()},
      {"plain", ClassFileWriter().bytes()},
  };
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const auto archives = archiveSeeds();
  // The differential target reads every entry twice over; an input that inflates to 9 MiB
  // slows it forty-fold, so the streaming path is left to the plain target.
  std::vector<Seed> smallArchives;
  for (const Seed& seed : archives) {
    // The choice goes by name alone: a new seed with a large payload has to start with "large_" to
    // stay out of the differential corpus.
    if (!std::string_view(seed.name).starts_with("large_")) smallArchives.push_back(seed);
  }
  const auto texts = jsonSeeds();
  // Each folder is named after the target it feeds. The && chain stops at the first failure, so
  // later corpora are then not written and the exit status is 1, while wrong usage gives 2.
  const bool written = writeSeeds(root / "zip_reader_fuzz", archives) &&
                       writeSeeds(root / "zip_reader_differential_fuzz", smallArchives) &&
                       writeSeeds(root / "json_decoder_differential_fuzz", texts) &&
                       writeSeeds(root / "toml_decoder_fuzz", tomlSeeds()) &&
                       writeSeeds(root / "launcher_records_fuzz", recordSeeds()) &&
                       writeSeeds(root / "jar_file_name_fuzz", nameSeeds()) &&
                       writeSeeds(root / "jar_manifest_fuzz", manifestSeeds()) &&
                       writeSeeds(root / "mcmod_info_fuzz", mcmodSeeds()) &&
                       writeSeeds(root / "mod_annotation_fuzz", classSeeds()) &&
                       writeSeeds(root / "version_order_fuzz", versionSeeds());
  return written ? 0 : 1;
}
