// zip_reader_test.cpp - the archive reader over fixtures built byte by byte.
#include "zip/zip_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "testing/test_util.h"
#include "zip/zip_directory.h"

namespace {

// What python3's zipfile, an independent reader, makes of the archive at `path`: "ok" and a line
// "name size crc" per entry in directory order when it reads every entry to its end, else
// "bad: <its complaint>"; empty when python3 is missing. zipfile also checks a recorded CRC of
// zero and never reads a data descriptor.
std::string pythonListing(const std::string& path) {
  static const bool havePython = std::system("python3 -c '' >/dev/null 2>&1") == 0;
  if (!havePython) return "";
  static const char script[] =
      "import sys, zipfile, zlib\n"
      "try:\n"
      "  lines = []\n"
      "  with zipfile.ZipFile(sys.argv[1]) as z:\n"
      "    for i in z.infolist():\n"
      "      with z.open(i) as f:\n"
      "        data = f.read()\n"
      "      lines.append('%s %d %d' % (i.filename, len(data), zlib.crc32(data)))\n"
      "  print('ok'); print('\\n'.join(lines))\n"
      "except Exception as e:\n"
      "  print('bad:', type(e).__name__, e)\n";
  setenv("MODTIDY_ZIP_ORACLE", script, 1);
  const std::string command = "python3 -c \"$MODTIDY_ZIP_ORACLE\" '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "bad: popen failed";
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// Our reader's view in the same form as pythonListing, or "bad: <first error>". Every entry is
// read twice, once only checked and once kept, and both reads must agree.
std::string ourListing(const std::string& path) {
  auto [archive, err] = openArchive(path);
  if (err) return "bad: " + err.text;
  std::string lines = "ok";
  std::string data;  // one buffer for every entry, as the run reads them
  for (;;) {
    auto [next, walkErr] = nextEntry(archive);
    if (walkErr) return "bad: " + walkErr.text;
    if (!next) break;
    const ZipEntry& entry = *next;
    Error checked = checkEntry(archive, entry);
    Error kept = readEntry(archive, entry, data);
    EXPECT_EQ(checked.text, kept.text) << "checking and keeping disagree on " << entry.name;
    if (kept) return "bad: " + kept.text;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    lines += "\n" + std::string(entry.name) + " " + std::to_string(data.size()) + " " +
             std::to_string(crc);
  }
  EXPECT_FALSE(closeArchive(archive));
  return lines;
}

// Deterministic text that deflates about as well as class files do.
std::string classLikeData(size_t size, uint32_t seed) {
  std::string out;
  out.reserve(size);
  static const char* const words[] = {"java/lang/Object", "<init>",         "()V",      "Code",
                                      "LineNumberTable",  "net/minecraft/", "getValue", "I"};
  while (out.size() < size) {
    seed = seed * 1103515245 + 12345;
    out += words[(seed >> 16) % 8];
    out += static_cast<char>(seed >> 24);
  }
  out.resize(size);
  return out;
}

std::string zip64Extra(uint64_t value) {
  std::string extra("\x01\x00\x08\x00", 4);
  for (int i = 0; i < 8; ++i) extra += static_cast<char>((value >> (8 * i)) & 0xFF);
  return extra;
}

// What the independent reader must say of a fixture. Where it cannot see a fault that only our
// rules make one, the row says so, and a sibling row shows the fixture otherwise sound.
enum class Oracle {
  agrees,         // python gives our verdict, and on success the same listing
  acceptsAnyway,  // python reads it all: the fault lies in a field python does not check
  rejectsAnyway,  // python refuses it: a rule of ours accepts what python does not
};

struct ArchiveCase {
  const char* label;
  std::function<void(JarBuilder&)> build;
  const char* error;  // empty: every entry reads; else a part of the first error
  Oracle oracle = Oracle::agrees;
};
void PrintTo(const ArchiveCase& row, std::ostream* out) { *out << row.label; }

const std::string large = classLikeData(9 << 20, 7);  // beyond the whole-buffer limit
// Within the whole-buffer limit, yet larger than the 1 MiB read window even once deflated, so
// that the entry is read whole past the window.
const std::string mid = classLikeData(6 << 20, 9);
const std::string small = classLikeData(5000, 3);

// An extra field block of `size` bytes in all (APPNOTE 4.5.1), under an id no reader knows.
std::string paddingExtra(uint16_t size) {
  const uint16_t dataSize = size - 4;
  std::string extra("\xFE\xCA", 2);
  extra += static_cast<char>(dataSize & 0xFF);
  extra += static_cast<char>(dataSize >> 8);
  return extra + std::string(dataSize, 'x');
}

// Five bytes whose CRC-32 is the data descriptor's signature, checked with zlib's crc32.
std::string crcIsSignature() {
  const std::string data("x\x2f\x1c\xa6\x59", 5);
  EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(data.data()), 5), 0x08074b50u);
  return data;
}

const ArchiveCase archiveCases[] = {
    // Containers that read.
    {"StoredAndDeflated",
     [](JarBuilder& jar) {
       jar.stored("a.txt", "hello");
       jar.deflated("b.class", small);
       jar.stored("empty", "");
     },
     ""},
    {"DirectoryOrderIsNotLocalOrder",
     [](JarBuilder& jar) {
       jar.stored("first", "1");
       jar.deflated("second", small);
       jar.stored("third", "3");
       jar.directoryOrder({2, 0, 1});
     },
     ""},
    // Overlapping entries: read once per record, one deflate stream under many records would be
    // inflated as often. Records repeating one entry read, once.
    {"EntryInsideAnother",  // b's record points into a's data, which holds a whole entry b
     [](JarBuilder& jar) {
       JarBuilder inner;
       inner.stored("b", "x");
       jar.stored("a", inner.bytes().substr(0, 30 + 2));  // APPNOTE 4.3.7: 30 bytes, name, data
       jar.stored("b", "x").localHeaderOffset(30 + 1);
     },
     ": overlapping entries", Oracle::acceptsAnyway},
    {"TwoRecordsOfOneHeaderDisagreeing",  // python: the local name is not b
     [](JarBuilder& jar) {
       jar.deflated("a", small);
       jar.deflated("b", small).localHeaderOffset(0).crc(0);  // a zero CRC-32 is not checked
     },
     ": overlapping entries"},
    {"RecordsRepeatingOneEntry",
     [](JarBuilder& jar) {
       jar.deflated("a", small);
       jar.stored("b", "2");
       jar.directoryOrder({0, 0, 1, 0});
     },
     ""},
    {"PrefixAdjusted",
     [](JarBuilder& jar) {
       jar.deflated("a.class", small);
       jar.prefix("#!/bin/sh\nexec java -jar \"$0\"\n", PrefixOffsets::adjusted);
     },
     ""},
    {"PrefixUnadjusted",
     [](JarBuilder& jar) {
       jar.deflated("a.class", small);
       jar.prefix(std::string(1000, 'P'), PrefixOffsets::unadjusted);
     },
     ""},
    {"Zip64Records",
     [](JarBuilder& jar) {
       jar.deflated("a.class", small).zip64();
       jar.zip64();
     },
     ""},
    {"Zip64PrefixAdjusted",
     [](JarBuilder& jar) {
       jar.deflated("a.class", small).zip64();
       jar.zip64().prefix(std::string(300, 'P'), PrefixOffsets::adjusted);
     },
     ""},
    {"Zip64PrefixUnadjusted",  // the locator's offset misses: the record sits before it
     [](JarBuilder& jar) {
       jar.deflated("a.class", small).zip64();
       jar.zip64().prefix(std::string(300, 'P'), PrefixOffsets::unadjusted);
     },
     ""},
    {"Zip64UnneededPrefixUnadjusted",  // the records stand between directory and end record
     [](JarBuilder& jar) {
       jar.deflated("a.class", small);
       jar.zip64(false).prefix("#!/bin/sh\nexit 0\n", PrefixOffsets::unadjusted);
     },
     ""},
    {"Zip64UnneededPrefixAdjusted",
     [](JarBuilder& jar) {
       jar.deflated("a.class", small);
       jar.zip64(false).prefix("#!/bin/sh\nexit 0\n", PrefixOffsets::adjusted);
     },
     ""},
    // B appended to A, B's offsets not adjusted, A laid out as B is: B's recorded directory
    // offset (and Zip64 end record offset) points at A's, yet B is the archive that the end
    // records close, and the one that other readers read.
    {"GluedArchivesReadTheLast",
     [](JarBuilder& jar) {
       JarBuilder first;
       first.stored("one.txt", "AAAA");
       jar.stored("two.txt", "BBBB");
       jar.prefix(first.bytes(), PrefixOffsets::unadjusted);
     },
     ""},
    {"GluedZip64ArchivesReadTheLast",
     [](JarBuilder& jar) {
       JarBuilder first;
       first.stored("one.txt", "AAAA").zip64();
       first.zip64();
       jar.stored("two.txt", "BBBB").zip64();
       jar.zip64().prefix(first.bytes(), PrefixOffsets::unadjusted);
     },
     ""},
    {"Zip64ExtraHoldsOnlySaturatedFields",
     [](JarBuilder& jar) {
       jar.stored("u", "uncompressed only").zip64(JarEntry::zip64Uncompressed);
       jar.deflated("c", small).zip64(JarEntry::zip64Compressed);
       jar.stored("o", "offset only").zip64(JarEntry::zip64Offset);
       jar.deflated("uo", small).zip64(JarEntry::zip64Uncompressed | JarEntry::zip64Offset);
     },
     ""},
    {"Zip64ExtraAfterOtherExtra",
     [](JarBuilder& jar) {
       jar.stored("a", "x")
           .compressedSize(0xFFFFFFFF)
           .extra(std::string("\x55\x54\x01\x00\x07", 5))
           .extra(zip64Extra(1));
     },
     ""},
    {"TrailingBytesAfterStream",  // inside the compressed size, after the final block
     [](JarBuilder& jar) { jar.deflated("a.class", small).appendToPayload("trailing"); }, ""},
    {"CommentAndTrailerAfterEndRecord",
     [](JarBuilder& jar) {
       jar.stored("a", "x");
       jar.comment("built for a test").trailer("bytes after the end record");
     },
     ""},
    {"SignatureInComment",  // zipfile takes the last signature, though its comment cannot fit
     [](JarBuilder& jar) {
       jar.stored("a", "x");
       jar.comment("PK\x05\x06 looks like an end record");
     },
     "", Oracle::rejectsAnyway},
    {"DataDescriptorWithSignature",
     [](JarBuilder& jar) { jar.deflated("a.class", small).dataDescriptor(true); }, ""},
    {"DataDescriptorWithoutSignature",
     [](JarBuilder& jar) {
       jar.deflated("a.class", small).dataDescriptor(false);
       jar.stored("b", "stored with descriptor").dataDescriptor(false);
     },
     ""},
    {"Zip64DataDescriptor",
     [](JarBuilder& jar) { jar.deflated("a.class", small).dataDescriptor().zip64(); }, ""},
    // Flag bit 3 set, no data descriptor written: a local header, or the central directory,
    // right after the data shows that there is none, so nothing overlaps and the CRC-32 is the
    // directory's alone. zipfile, unzip and Java read the first; unzip counts a descriptor that
    // the local header's flag announces, and refuses the second as overlapping.
    {"DataDescriptorFlagOnlyInTheDirectory",
     [](JarBuilder& jar) {
       jar.deflated("a.class", small).directoryFlags(8);
       jar.stored("b", "followed by the central directory").directoryFlags(8);
     },
     ""},
    {"DataDescriptorFlagWithoutDescriptor",
     [](JarBuilder& jar) {
       jar.deflated("a.class", small).flags(8);
       jar.stored("b", "followed by the central directory").flags(8);
     },
     ""},
    {"DataDescriptorFlagWithoutDescriptorOutOfOrder",  // the sorted check
     [](JarBuilder& jar) {
       jar.stored("a", "1").flags(8);
       jar.stored("b", "2").flags(8);
       jar.stored("c", "3").flags(8);
       jar.directoryOrder({2, 0, 1});
     },
     ""},
    {"Zip64DataDescriptorFlagWithoutDescriptor",
     [](JarBuilder& jar) {
       jar.deflated("a.class", small).flags(8).zip64();
       jar.zip64();
     },
     ""},
    {"DataDescriptorFlagWithoutDescriptorCrcChecked",
     [](JarBuilder& jar) {
       jar.stored("a", "x").flags(8).crc(1);  // [BAD CRC], no descriptor to compare
       jar.stored("b", "y");
     },
     "checksum error in entry a"},
    {"HeaderInsideTheDescriptorsPlace",  // b begins 2 bytes after a's data, where its CRC-32 is
     [](JarBuilder& jar) {
       JarBuilder inner;
       inner.stored("b", "x");
       jar.stored("a", "xy")
           .flags(8)
           .payload("xyzz" + inner.bytes().substr(0, 30 + 2))
           .compressedSize(2);
       jar.stored("b", "x").localHeaderOffset(30 + 1 + 4);
     },
     ": overlapping entries", Oracle::acceptsAnyway},
    {"CrcZeroWithoutDataDescriptorIsNotChecked",
     [](JarBuilder& jar) { jar.stored("a", "x").crc(0); }, "", Oracle::rejectsAnyway},
    {"Folders",
     [](JarBuilder& jar) {
       jar.folder("assets/");
       jar.jarToolFolder("META-INF/");  // deflated, 2 bytes of data
     },
     ""},
    {"FolderFieldsNotExamined",  // zipfile checks the CRC of an empty folder
     [](JarBuilder& jar) { jar.folder("x/").method(12).crc(0xDEADBEEF).dataDescriptor(false); }, "",
     Oracle::rejectsAnyway},
    {"LargeEntryStreams", [](JarBuilder& jar) { jar.deflated("big.bin", large); }, ""},
    {"LargeEntryWithDataDescriptor",
     [](JarBuilder& jar) { jar.deflated("big.bin", large).dataDescriptor(false); }, ""},
    {"LargeStored", [](JarBuilder& jar) { jar.stored("big.bin", large); }, ""},
    // Read whole, past the window: one read brings the local header, the data and the data
    // descriptor's start.
    {"MidSizeStored", [](JarBuilder& jar) { jar.stored("mid.bin", mid); }, ""},
    {"MidSizeDeflated",
     [](JarBuilder& jar) {
       jar.deflated("mid.class", mid);
       jar.stored("after", "read through the window again");
     },
     ""},
    {"MidSizeWithDataDescriptor",
     [](JarBuilder& jar) { jar.deflated("mid.class", mid).dataDescriptor(false); }, ""},
    // A local extra field longer than the directory's leaves the data outside the first read, so
    // it is read again; the data descriptor, which the first read does not hold either, is read
    // on its own.
    {"LocalExtraBeyondTheAllowance",
     [](JarBuilder& jar) { jar.deflated("a.class", small).localExtra(paddingExtra(200)); }, ""},
    {"LocalExtraBeyondTheAllowanceWithDataDescriptor",
     [](JarBuilder& jar) {
       jar.deflated("a.class", small).localExtra(paddingExtra(200)).dataDescriptor(false);
     },
     ""},
    {"MidSizeLocalExtraBeyondTheAllowanceWithDataDescriptor",
     [](JarBuilder& jar) {
       jar.deflated("mid.class", mid).localExtra(paddingExtra(200)).dataDescriptor(false);
     },
     ""},

    // Damaged containers: the open fails.
    {"NotAZip",
     [](JarBuilder& jar) {
       jar.stored("a", "x").localSignature(0).payload("");
       jar.truncateTo(20);
     },
     "not a ZIP archive"},
    {"EndRecordCutOff",
     [](JarBuilder& jar) {
       jar.stored("a", "x");
       jar.truncateBy(1);
     },
     "not a ZIP archive"},
    {"CommentLongerThanFile",  // zipfile takes a comment cut short
     [](JarBuilder& jar) {
       jar.stored("a", "x");
       jar.comment("abc").truncateBy(1);
     },
     "not a ZIP archive", Oracle::acceptsAnyway},
    {"DirectoryLargerThanFile",
     [](JarBuilder& jar) {
       jar.stored("a", "x");
       jar.recordedDirectorySize(1u << 30);
     },
     "central directory out of range"},
    {"DirectoryRecordCutOff",
     [](JarBuilder& jar) {
       jar.stored("a", "x");
       jar.stored("b", "y");
       jar.recordedDirectorySize(46 + 1 + 46);  // the second record's name is outside
     },
     "central directory record cut off"},
    // APPNOTE 4.3.12: a record is 46 bytes before its name; a directory that ends inside those
    // still starts one (its signature is there) and cuts it off.
    {"DirectoryEndsAfterTheSignature",
     [](JarBuilder& jar) {
       jar.stored("a", "x");
       jar.recordedDirectorySize(4);
     },
     "central directory record cut off"},
    {"DirectoryEndsBeforeTheName",
     [](JarBuilder& jar) {
       jar.stored("a", "x");
       jar.recordedDirectorySize(45);
     },
     "central directory record cut off"},
    {"CountDisagrees",  // zipfile trusts the directory's size and never compares the count
     [](JarBuilder& jar) {
       jar.stored("a", "x");
       jar.recordedEntryCount(2);
     },
     "central directory holds 1 entries, its end record 2", Oracle::acceptsAnyway},
    {"Zip64LocatorMissing",  // zipfile takes a saturated count as it stands
     [](JarBuilder& jar) {
       jar.stored("a", "x");
       jar.recordedEntryCount(0xFFFF);
     },
     "Zip64 end locator missing", Oracle::acceptsAnyway},
    {"Zip64EndRecordMissing",  // the locator is there, its record is not
     [](JarBuilder& jar) {
       jar.stored("a", "x");
       jar.zip64().zip64EndRecordSignature(0);
     },
     "Zip64 end record missing"},
    // Extensible data keep the record away from the locator; zipfile looks for it only right
    // before the locator.
    {"Zip64EndRecordAtItsRecordedOffset",
     [](JarBuilder& jar) {
       jar.deflated("a.class", small).zip64();
       jar.zip64().zip64ExtensibleData(std::string(20, 'E'));
     },
     "", Oracle::rejectsAnyway},
    {"Zip64CountLies",
     [](JarBuilder& jar) {
       jar.stored("a", "x");
       jar.zip64().recordedEntryCount(uint64_t{1} << 60);
     },
     "central directory holds 1 entries", Oracle::acceptsAnyway},
    {"Zip64DirectoryOffsetLies",
     [](JarBuilder& jar) {
       jar.stored("a", "x");
       jar.zip64().recordedDirectoryOffset(uint64_t{1} << 62);
     },
     "central directory out of range"},
    {"Zip64ExtraMissing",  // zipfile takes a saturated size as it stands, and never compares it
     [](JarBuilder& jar) { jar.stored("a", "x").uncompressedSize(0xFFFFFFFF); },
     "Zip64 extra field missing in entry a", Oracle::acceptsAnyway},
    {"Zip64ExtraTooShort",
     [](JarBuilder& jar) {
       jar.stored("a", "x")
           .compressedSize(0xFFFFFFFF)
           .uncompressedSize(0xFFFFFFFF)
           .extra(zip64Extra(1));  // holds one of the two saturated fields
     },
     "Zip64 extra field too short in entry a"},

    // Damaged entries: the read fails, naming the entry.
    {"CrcMismatch", [](JarBuilder& jar) { jar.stored("a.txt", "hello").crc(0xDEADBEEF); },
     "checksum error in entry a.txt"},
    {"CrcMismatchDeflated", [](JarBuilder& jar) { jar.deflated("b.class", small).crc(1); },
     "checksum error in entry b.class"},
    {"CrcMismatchLarge", [](JarBuilder& jar) { jar.deflated("big.bin", large).crc(1); },
     "checksum error in entry big.bin"},
    {"CrcMismatchMidSize", [](JarBuilder& jar) { jar.stored("mid.bin", mid).crc(1); },
     "checksum error in entry mid.bin"},
    {"MidSizeDataDescriptorCrcDisagrees",  // zipfile never reads the data descriptor
     [](JarBuilder& jar) { jar.deflated("mid.class", mid).dataDescriptor().dataDescriptorCrc(1); },
     "checksum error: data descriptor disagrees with the directory in entry mid.class",
     Oracle::acceptsAnyway},
    {"DataDescriptorCrcDisagrees",  // zipfile never reads the data descriptor
     [](JarBuilder& jar) { jar.deflated("a.class", small).dataDescriptor().dataDescriptorCrc(1); },
     "checksum error: data descriptor disagrees with the directory in entry a.class",
     Oracle::acceptsAnyway},
    {"DataDescriptorRightDirectoryWrong",
     [](JarBuilder& jar) {
       jar.deflated("a.class", small)
           .dataDescriptor(false)
           .dataDescriptorCrc(static_cast<uint32_t>(crc32(
               0, reinterpret_cast<const Bytef*>(small.data()), static_cast<uInt>(small.size()))))
           .crc(2);
     },
     "checksum error"},
    // APPNOTE 4.3.9.3: a data descriptor without its signature whose CRC-32 is 0x08074b50 opens
    // as if signed; it is still the CRC-32, and reads right with the signature too.
    {"UnsignedDescriptorCrcIsTheSignature",
     [](JarBuilder& jar) { jar.stored("a", crcIsSignature()).dataDescriptor(false); }, ""},
    {"SignedDescriptorCrcIsTheSignature",
     [](JarBuilder& jar) { jar.stored("a", crcIsSignature()).dataDescriptor(); }, ""},
    {"CrcZeroWithDataDescriptorIsChecked",
     [](JarBuilder& jar) { jar.stored("a", "x").crc(0).dataDescriptor(); },
     "checksum error in entry a"},
    {"DataDescriptorOutOfRange",
     [](JarBuilder& jar) {
       JarEntry& entry = jar.stored("a", "x").dataDescriptor();
       // Recorded sizes that end the data 2 bytes before the end of the file.
       const uint64_t size = jar.bytes().size() - (30 + 1) - 2;
       entry.compressedSize(size).uncompressedSize(size);
     },
     "data descriptor out of range in entry a"},
    {"StoredSizesDiffer", [](JarBuilder& jar) { jar.stored("a.txt", "hello").uncompressedSize(4); },
     "size mismatch: stored 5 bytes, recorded 4 in entry a.txt"},
    {"DeflatedLongerThanRecorded",
     [](JarBuilder& jar) { jar.deflated("b", small).uncompressedSize(small.size() - 1); },
     "size mismatch: more than the recorded 4999 bytes in entry b"},
    {"DeflatedShorterThanRecorded",  // zipfile stops at the stream's end, sizes uncompared
     [](JarBuilder& jar) { jar.deflated("b", small).uncompressedSize(small.size() + 1); },
     "size mismatch: 5000 bytes, recorded 5001 in entry b", Oracle::acceptsAnyway},
    {"LargeLongerThanRecorded",
     [](JarBuilder& jar) { jar.deflated("big", large).uncompressedSize(large.size() - 1); },
     "size mismatch: more than the recorded 9437183 bytes in entry big"},
    {"LargeShorterThanRecorded",
     [](JarBuilder& jar) { jar.deflated("big", large).uncompressedSize(large.size() + 1); },
     "size mismatch: 9437184 bytes, recorded 9437185 in entry big", Oracle::acceptsAnyway},
    {"StreamCutShort",
     [](JarBuilder& jar) {
       jar.deflated("b.class", small).payload(rawDeflate(small).substr(0, 100));
     },
     "unexpected end of deflate data in entry b.class"},
    {"CompressedSizeCutsStream",
     [](JarBuilder& jar) {
       jar.deflated("b.class", small).compressedSize(rawDeflate(small).size() - 3);
     },
     "unexpected end of deflate data in entry b.class"},
    {"LargeStreamCutShort",
     [](JarBuilder& jar) {
       const std::string stream = rawDeflate(large);
       jar.deflated("big", large).payload(stream.substr(0, stream.size() / 2));
     },
     "unexpected end of deflate data in entry big"},
    {"InvalidDeflateData",
     [](JarBuilder& jar) { jar.deflated("b", small).payload(std::string(64, '\xFF')); },
     "invalid deflate data (invalid block type) in entry b"},
    {"LargeInvalidDeflateData",  // the streaming path names the fault as the whole-buffer one
     [](JarBuilder& jar) { jar.deflated("big", large).payload(std::string(64, '\xFF')); },
     "invalid deflate data (invalid block type) in entry big"},
    {"DataBeyondFile",
     [](JarBuilder& jar) {
       jar.stored("a", "x").compressedSize(1u << 30).uncompressedSize(1u << 30);
     },
     "data out of range in entry a"},
    {"LocalHeaderBeyondFile",
     [](JarBuilder& jar) { jar.stored("a", "x").localHeaderOffset(0xFFFFFF00); },
     "local header out of range in entry a"},
    {"NameControlBytesEscaped",  // a line feed or escape byte in a name cannot break a log line
     [](JarBuilder& jar) { jar.stored("a\nb\x1B\x7F", "x").crc(1); },
     "checksum error in entry a\\x0Ab\\x1B\\x7F"},
    {"LocalSignatureWrong",
     [](JarBuilder& jar) { jar.stored("a", "x").localSignature(0x04034b51); },
     "bad local header signature in entry a"},
    {"OtherMethod", [](JarBuilder& jar) { jar.deflated("x/y.class", small).method(12); },
     "unsupported compression method 12 in entry x/y.class"},
    {"Encrypted", [](JarBuilder& jar) { jar.stored("a", "x").encrypted(); },
     "encrypted data not supported in entry a"},
    {"FolderWithData",  // zipfile reads a folder like a file
     [](JarBuilder& jar) { jar.stored("assets/", "x"); }, "folder with data in entry assets/",
     Oracle::acceptsAnyway},
};

class ReadArchive : public testing::TestWithParam<ArchiveCase> {};

TEST_P(ReadArchive, AsTheRulesSayAndAsAnotherReaderSees) {
  const ArchiveCase& row = GetParam();
  ScratchDir dir;
  JarBuilder jar;
  row.build(jar);
  const std::string path = jar.writeTo(dir / "x.jar");
  const std::string ours = ourListing(path);
  if (*row.error == '\0') {
    EXPECT_EQ(ours.substr(0, 2), "ok") << ours;
  } else {
    EXPECT_NE(ours.find(row.error), std::string::npos) << ours;
  }

  const std::string theirs = pythonListing(path);
  if (theirs.empty()) GTEST_SKIP() << "python3 missing: no independent reader to compare with";
  switch (row.oracle) {
    case Oracle::agrees:
      if (*row.error == '\0') {
        EXPECT_EQ(theirs, ours);
      } else {
        EXPECT_EQ(theirs.substr(0, 4), "bad:") << theirs;
      }
      break;
    case Oracle::acceptsAnyway:
      EXPECT_EQ(theirs.substr(0, 2), "ok") << theirs;
      break;
    case Oracle::rejectsAnyway:
      EXPECT_EQ(theirs.substr(0, 4), "bad:") << theirs;
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReadArchive, testing::ValuesIn(archiveCases),
                         [](const auto& row) { return std::string(row.param.label); });

// More than 65,535 entries: the end record's 16-bit count keeps only the low bits unless Zip64
// holds the whole count.
TEST(ReadArchive, MoreThan65535Entries) {
  ScratchDir dir;
  for (bool zip64 : {false, true}) {
    JarBuilder jar;
    for (int i = 0; i < 65537; ++i) jar.stored(std::to_string(i), std::to_string(i % 10));
    if (zip64) jar.zip64();
    const std::string path = jar.writeTo(dir / "many.jar");
    const std::string ours = ourListing(path);
    EXPECT_EQ(ours.substr(0, ours.find('\n')), "ok") << (zip64 ? "Zip64" : "16-bit count");
    EXPECT_EQ(std::count(ours.begin(), ours.end(), '\n'), 65537);
    const std::string theirs = pythonListing(path);
    if (!theirs.empty()) {
      EXPECT_EQ(theirs, ours);
    }
  }
}

// A record repeating an earlier one's entry is marked, and checking it reads nothing: the file
// is cut short after the first check, so a second read would fail. The entry is stored and
// larger than the whole-buffer limit, so that it is read in pieces past the window.
TEST(ReadArchive, RecordsRepeatingAnEntryAreReadOnce) {
  ScratchDir dir;
  for (const auto& order : {std::vector<size_t>{1, 1, 0}, std::vector<size_t>{1, 0, 1}}) {
    JarBuilder jar;
    jar.stored("b", "2");
    jar.stored("big", large);
    jar.directoryOrder(order);
    const std::string path = jar.writeTo(dir / "x.jar");
    auto [archive, err] = openArchive(path);
    ASSERT_FALSE(err) << err.text;
    std::vector<bool> repeats;
    while (auto entry = nextEntry(archive).value) {
      repeats.push_back(entry->repeat);
      EXPECT_FALSE(checkEntry(archive, *entry)) << entry->name;
      if (repeats.size() == 1) {
        ASSERT_EQ(truncate(path.c_str(), 1000000), 0);
      }
    }
    EXPECT_EQ(repeats, (std::vector<bool>{false, order[1] == 1, order[2] == 1}));
  }
}

// A directory out of the file's order and larger than the overlap check sorts in memory: its
// spans are sorted in runs through a temporary file, and an overlap between runs is found.
TEST(ReadArchive, OverlapsFoundAcrossPassesOfALargeDirectory) {
  ScratchDir dir;
  struct Last {
    const char* label;
    std::function<void(JarEntry&)> change;  // of a last record, of the first entry's header
    std::string verdict;
    uint16_t flags = 0;  // of every entry
  };
  const Last lasts[] = {
      {"None", nullptr, "ok"},
      {"OtherCrc", [](JarEntry& entry) { entry.crc(0); },
       "bad: invalid ZIP archive " + dir / "many.jar" + ": overlapping entries"},
      // Each header right after the data before it: no data descriptor, in every pass.
      {"DataDescriptorFlagsWithoutDescriptors", nullptr, "ok", 8},
  };
  for (const Last& last : lasts) {
    JarBuilder jar;
    const size_t count = spansPerPass + 2;
    std::vector<size_t> order{0};  // the first run holds the first entry and the last ones
    for (size_t i = 0; i < count; ++i) {
      jar.stored(std::to_string(i), std::to_string(i % 10)).flags(last.flags);
      if (i > 0) order.push_back(count - i);
    }
    if (last.change) {
      last.change(jar.stored("0", "0").localHeaderOffset(0));
      order.push_back(count);
    }
    jar.directoryOrder(order);
    const std::string ours = ourListing(jar.writeTo(dir / "many.jar"));
    EXPECT_EQ(ours.substr(0, ours.find('\n')), last.verdict) << last.label;
  }
}

// One entry's record three times in a row across the 65,536th record of a directory out of the
// file's order: a repeat right after the record it repeats, however many records come before.
TEST(ReadArchive, RepeatsInARowAcrossAPassOfALargeDirectory) {
  ScratchDir dir;
  JarBuilder jar;
  const size_t count = spansPerPass + 2;
  std::vector<size_t> order;
  for (size_t i = 0; i < count; ++i) {
    jar.stored(std::to_string(i), std::to_string(i % 10));
    order.push_back(count - 1 - i);
  }
  order.insert(order.begin() + spansPerPass - 1, 2, order[spansPerPass - 1]);
  jar.directoryOrder(order);
  const std::string ours = ourListing(jar.writeTo(dir / "many.jar"));
  EXPECT_EQ(ours.substr(0, ours.find('\n')), "ok");
}

struct FileCase {
  const char* label;
  std::function<std::string(const ScratchDir&)> make;  // returns the path to open
  const char* error;                                   // with PATH for the path
};
void PrintTo(const FileCase& row, std::ostream* out) { *out << row.label; }

const FileCase fileCases[] = {
    {"Missing", [](const ScratchDir& dir) { return dir / "missing.jar"; },
     "open PATH: No such file or directory"},
    {"Folder",
     [](const ScratchDir& dir) {
       mkdir((dir / "x.jar").c_str(), 0755);
       return dir / "x.jar";
     },
     "read PATH: Is a directory"},
    {"Fifo",  // opening must not wait for a writer
     [](const ScratchDir& dir) {
       mkfifo((dir / "x.jar").c_str(), 0644);
       return dir / "x.jar";
     },
     "open PATH: not a regular file"},
    {"LinkToFifo",
     [](const ScratchDir& dir) {
       mkfifo((dir / "fifo").c_str(), 0644);
       (void)symlink("fifo", (dir / "x.jar").c_str());
       return dir / "x.jar";
     },
     "open PATH: not a regular file"},
    {"Device", [](const ScratchDir&) { return std::string("/dev/null"); },
     "open PATH: not a regular file"},
    {"LinkToDevice",
     [](const ScratchDir& dir) {
       (void)symlink("/dev/null", (dir / "x.jar").c_str());
       return dir / "x.jar";
     },
     "open PATH: not a regular file"},
    {"Socket",  // opening one fails with "No such device or address"; looking first says why
     [](const ScratchDir& dir) {
       const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       const std::string path = dir / "x.jar";
       path.copy(address.sun_path, sizeof address.sun_path - 1);
       EXPECT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
       close(listening);  // the socket file stays
       return path;
     },
     "open PATH: not a regular file"},
    {"Empty",
     [](const ScratchDir& dir) {
       writeFile(dir / "x.jar", "");
       return dir / "x.jar";
     },
     "not a ZIP archive: PATH"},
};

class OpenFile : public testing::TestWithParam<FileCase> {};

// Both ways in: a path from the working directory, and a name in a folder open by its handle,
// the errors giving the display path.
TEST_P(OpenFile, RefusesWhatIsNoArchive) {
  ScratchDir dir;
  const std::string path = GetParam().make(dir);
  auto expected = [&](const std::string& shown) {
    std::string text = GetParam().error;
    return text.replace(text.find("PATH"), 4, shown);
  };
  EXPECT_EQ(openArchive(path).err.text, expected(path));

  const int dirFd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  const bool inDir = path.starts_with(dir.path() + "/");
  const std::string name = inDir ? path.substr(dir.path().size() + 1) : path;
  EXPECT_EQ(openArchiveAt(dirFd, name, "./mods/" + name).err.text, expected("./mods/" + name));
  close(dirFd);
}

// A writer blocked on a FIFO is released when a reader opens it, so refusing a FIFO after
// opening it would be too late; inotify reports every open of a file in the folder it watches.
TEST(OpenFile, LooksBeforeItOpens) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.jar").c_str(), 0644), 0);
  ASSERT_EQ(symlink("fifo.jar", (dir / "link.jar").c_str()), 0);
  JarBuilder jar;
  jar.stored("a.txt", "hello");
  jar.writeTo(dir / "real.jar");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_OPEN), 0);

  EXPECT_EQ(openArchive(dir / "fifo.jar").err.text,
            "open " + dir / "fifo.jar" + ": not a regular file");
  EXPECT_EQ(openArchive(dir / "link.jar").err.text,
            "open " + dir / "link.jar" + ": not a regular file");
  auto [archive, err] = openArchive(dir / "real.jar");  // the watch sees opens
  EXPECT_FALSE(err) << err.text;

  std::vector<std::string> opened;
  alignas(inotify_event) char events[4096];
  ssize_t length = read(watch, events, sizeof events);
  for (ssize_t at = 0; at < length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    opened.emplace_back(event->len > 0 ? event->name : "");
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  close(watch);
  EXPECT_EQ(opened, std::vector<std::string>{"real.jar"});
}

INSTANTIATE_TEST_SUITE_P(Files, OpenFile, testing::ValuesIn(fileCases),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(ReadArchive, FileShrinkingAfterOpenIsAReadError) {
  ScratchDir dir;
  JarBuilder jar;
  jar.deflated("a.class", small);
  // Large enough that the second entry lies outside the tail read at open.
  jar.deflated("b.class", classLikeData(600000, 5));
  const std::string path = jar.writeTo(dir / "x.jar");
  auto [archive, err] = openArchive(path);
  ASSERT_FALSE(err);
  ASSERT_EQ(truncate(path.c_str(), 2000), 0);
  auto first = nextEntry(archive).value;
  ASSERT_TRUE(first);
  Error firstErr = checkEntry(archive, *first);
  auto second = nextEntry(archive).value;
  ASSERT_TRUE(second);
  Error secondErr = checkEntry(archive, *second);
  EXPECT_FALSE(firstErr) << firstErr.text;
  EXPECT_EQ(secondErr.text, "read " + path + ": unexpected end of file");
}

TEST(ReadArchive, OpensAnArchiveOverAnOpenFd) {
  ScratchDir dir;
  JarBuilder jar;
  jar.stored("a.txt", "hello");
  const int fd = open(jar.writeTo(dir / "x.jar").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto [archive, err] = openArchiveFd(fd, "mods/x.jar");
  ASSERT_FALSE(err) << err.text;
  auto entry = nextEntry(archive).value;
  ASSERT_TRUE(entry);
  std::string data;
  EXPECT_FALSE(readEntry(archive, *entry, data));
  EXPECT_EQ(entry->name, "a.txt");
  EXPECT_EQ(data, "hello");
  EXPECT_FALSE(nextEntry(archive).value);
}

// One buffer read into entry after entry, as the run reads its descriptors: each read leaves
// exactly the entry's bytes, room that fits is kept, and room that does not is taken at the
// recorded size rather than doubled from the old.
TEST(ReadEntry, ReusesTheCallersBufferAndTakesOnlyTheRecordedRoom) {
  auto text = [](size_t size, char first) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(first + i % 7 + i / 1000 % 5);
    return out;
  };
  const std::vector<std::string> contents = {text(100'000, 'a'), text(10, 'k'), text(150'000, 'p'),
                                             text(60'000, 'u'), text(400'000, 'A')};
  ScratchDir dir;
  JarBuilder jar;
  for (size_t i = 0; i < contents.size(); ++i) {
    const std::string name = "e" + std::to_string(i);
    if (i % 2 == 0) {
      jar.deflated(name, contents[i]);
    } else {
      jar.stored(name, contents[i]);
    }
  }
  jar.deflated("bad", contents[0]).crc(1);
  auto [archive, err] = openArchive(jar.writeTo(dir / "x.jar"));
  ASSERT_FALSE(err) << err.text;
  std::string data;
  for (const std::string& expected : contents) {
    auto entry = nextEntry(archive).value;
    ASSERT_TRUE(entry);
    const size_t roomBefore = data.capacity();
    ASSERT_FALSE(readEntry(archive, *entry, data));
    EXPECT_TRUE(data == expected) << entry->name;
    if (expected.size() <= roomBefore) {
      EXPECT_EQ(data.capacity(), roomBefore) << entry->name;
    } else {
      EXPECT_LT(data.capacity(), expected.size() + expected.size() / 4) << entry->name;
    }
  }
  auto bad = nextEntry(archive).value;
  ASSERT_TRUE(bad);
  EXPECT_EQ(readEntry(archive, *bad, data).text, "checksum error in entry bad");
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(closeArchive(archive));
}

// RFC 1951 §3.2.7: the code lengths of a dynamic block number HLIT + HDIST. This stream's repeat
// runs 112 past them; libdeflate ignores the surplus, zlib refuses the stream. Below 8 MiB the
// entry goes to libdeflate and reads, its size and CRC-32 still checked: the fixture records the
// CRC-32 of what libdeflate makes of the stream, and once that CRC-32 one bit off.
TEST(ReadEntry, CodeLengthRepeatPastTheLengthsReadsBelowTheWholeBufferLimit) {
  const std::string stream(
      "\x6D\x90\x4D\x6B\x02\x31\x10\x86\xEF\xF9\x15\x43\x7A\x58\x0A\x65\x59\x4B\xA1\xA7\x5E\x0A\x42"
      "\x05"
      "\x57\xA1\x48\x2F\xAB\x87\x61\x33\xAE\xD3\xE6\x63\xC9\x44\x5B\xFF\x7D\x13\xA5\x68\xC1\xD3\x1F"
      "\x27"
      "\x6F\xE6\x99\x8C\x0B\x66\x1E\xD0\x50\x84\x17\xD0\x9F\x78\xC0\xAD\xB3\x5A\xD9\x13\xFA\xA0\x28"
      "\x1C"
      "\x7C\xB9\xE9\x9E\x9E\x29\xEE\x33\xE7\x9E\xBC\x50\x26\x55\x3B\x5A\x55\xEA\x0E\x10\xFA\xE0\x1C"
      "\xF9"
      "\x04\xDF\x9C\x76\x6D\xA1\xF4\xF2\x10\x10\x5E\xA7\x01\x22\xA1\x79\xC0\xB6\xEB\x3B\x81\x0D\xFE"
      "\xA7"
      "\x76\xDA\x86\xA1\x9B\x91\xDA\xF6\x74\x0B\x81\x67\xAF\x3C\xCF\x3F\x69\xCA\xD8\x04\x67\x7A\xBA"
      "\x8D"
      "\x66\x8F\x3B\x24\x85\x60\x64\x5A\x30\x32\xE3\xB7\x50\xE0\xBB\x58\x4D\xE7\x8C\x04\x1F\x81\x91"
      "\xAC"
      "\xBC\x83\x6C\xAC\x1A\xAA\x6D\x37\xE9\xDA\x73\x46\xBB\xE3\x55\x48\x9F\x51\x57\x61\x37\x6E\x93"
      "\xA8"
      "\x88\xBE\x7B\x17\xEB\xB4\xDC\x1F\x57\x7D\x12\xFF\xC6\x7A\x19\xEC\x82\x0B\x2E\x4E\xB8\x81\x20"
      "\x95"
      "\x0C\x72\x30\x9F\xE3\x7D\x4D\x33\x41\x91\x4D\x14\x02\x96\x39\x3D\xFD\x49\xDF\xD1\x0F\x74\xB5"
      "\xDB"
      "\x10\xF3\xCA\xD9\x0F\x05\x2D\x96\x8B\xA9\x56\xC2\xE4\x14\x78\x5D\xAE\xDE\xB4\xFA\x05",
      261);
  z_stream zlib{};
  ASSERT_EQ(inflateInit2(&zlib, -15), Z_OK);
  std::string out(1024, '\0');
  zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  zlib.avail_in = static_cast<uInt>(stream.size());
  zlib.next_out = reinterpret_cast<Bytef*>(out.data());
  zlib.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zlib, Z_FINISH), Z_DATA_ERROR);  // the oracle: the stream is invalid
  inflateEnd(&zlib);
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  ASSERT_NE(decompressor, nullptr);
  std::string inflated(426, '\0');
  const libdeflate_result result = libdeflate_deflate_decompress(
      decompressor, stream.data(), stream.size(), inflated.data(), inflated.size(), nullptr);
  libdeflate_free_decompressor(decompressor);
  ASSERT_EQ(result, LIBDEFLATE_SUCCESS);  // exactly 426 bytes
  const auto crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(inflated.data()),
                                               static_cast<uInt>(inflated.size())));

  ScratchDir dir;
  for (const uint32_t recorded : {crc, crc ^ 1}) {
    JarBuilder jar;
    jar.deflated("a.class", "").payload(stream).uncompressedSize(426).crc(recorded);
    auto [archive, err] = openArchive(jar.writeTo(dir / "x.jar"));
    ASSERT_FALSE(err) << err.text;
    auto entry = nextEntry(archive).value;
    ASSERT_TRUE(entry);
    std::string data;
    Error readErr = readEntry(archive, *entry, data);
    if (recorded == crc) {
      EXPECT_FALSE(readErr) << readErr.text;
      EXPECT_EQ(data, inflated);
    } else {
      EXPECT_EQ(readErr.text, "checksum error in entry a.class");
    }
  }
}

}  // namespace
