// reference_zip.cpp - reads a plain ZIP archive held in memory, entry by entry, with zlib.
#include "reference_zip.h"

#include <zlib.h>

#include <cstdint>

namespace reference {
namespace {

uint64_t little(std::string_view bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

ZipReading decided(ZipVerdict verdict, std::string why) {
  ZipReading reading;
  reading.verdict = verdict;
  reading.why = std::move(why);
  return reading;
}

// Inflates a raw deflate stream (APPNOTE 4.4.5, method 8) that must end within `input` and give
// exactly `expectedSize` bytes; bytes after the stream's end are ignored, as the tool does.
// `zlibMessage` receives zlib's complaint, if it made one.
bool inflateRaw(std::string_view input, uint64_t expectedSize, std::string& out,
                std::string& zlibMessage) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  char chunk[1 << 16];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
    if (out.size() > expectedSize) status = Z_DATA_ERROR;
    if (status == Z_BUF_ERROR ||
        (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) {
      status = Z_DATA_ERROR;  // the input ran out before the stream's end
    }
  }
  if (stream.msg != nullptr) zlibMessage = stream.msg;
  inflateEnd(&stream);
  return status == Z_STREAM_END && out.size() == expectedSize;
}

}  // namespace

ZipReading readZip(std::string_view bytes) {
  const size_t size = bytes.size();
  // APPNOTE 4.3.16: the end of central directory record, 22 bytes and a comment.
  if (size < 22) return decided(ZipVerdict::rejected, "too short for an end record");
  size_t candidates = 0, end = 0;
  const size_t lowest = size - 22 > 0xFFFF ? size - 22 - 0xFFFF : 0;
  for (size_t at = lowest; at <= size - 22; ++at) {
    if (little(bytes, at, 4) == 0x06054b50 && at + 22 + little(bytes, at + 20, 2) <= size) {
      ++candidates;
      end = at;
    }
  }
  if (candidates == 0) return decided(ZipVerdict::rejected, "no end record");
  if (candidates > 1) return decided(ZipVerdict::outOfScope, "several end records");
  if (end + 22 + little(bytes, end + 20, 2) != size) {
    return decided(ZipVerdict::outOfScope, "bytes after the end record");
  }
  const uint64_t disk = little(bytes, end + 4, 2), directoryDisk = little(bytes, end + 6, 2);
  const uint64_t entriesHere = little(bytes, end + 8, 2), entries = little(bytes, end + 10, 2);
  const uint64_t directorySize = little(bytes, end + 12, 4);
  const uint64_t directoryOffset = little(bytes, end + 16, 4);
  if (entries == 0xFFFF || entriesHere == 0xFFFF || directorySize == 0xFFFFFFFF ||
      directoryOffset == 0xFFFFFFFF) {
    return decided(ZipVerdict::outOfScope, "Zip64");
  }
  if (disk != 0 || directoryDisk != 0 || entriesHere != entries) {
    return decided(ZipVerdict::outOfScope, "disk fields");
  }
  if (directoryOffset + directorySize != end) {
    return decided(ZipVerdict::outOfScope, "directory not right before the end record");
  }

  // APPNOTE 4.3.12: central directory records, back to back.
  struct Record {
    std::string name;
    uint64_t flags, method, crc, compressedSize, uncompressedSize, localOffset;
  };
  std::vector<Record> records;
  for (uint64_t at = directoryOffset; at < end;) {
    const uint64_t left = end - at;
    if (left < 4 || little(bytes, at, 4) != 0x02014b50) {
      return decided(ZipVerdict::outOfScope, "directory bytes that are no record");
    }
    if (left < 46) return decided(ZipVerdict::rejected, "directory record cut off");
    const uint64_t nameLength = little(bytes, at + 28, 2);
    const uint64_t length = 46 + nameLength + little(bytes, at + 30, 2) + little(bytes, at + 32, 2);
    if (length > left) return decided(ZipVerdict::rejected, "directory record cut off");
    Record record{std::string(bytes.substr(at + 46, nameLength)),
                  little(bytes, at + 8, 2),
                  little(bytes, at + 10, 2),
                  little(bytes, at + 16, 4),
                  little(bytes, at + 20, 4),
                  little(bytes, at + 24, 4),
                  little(bytes, at + 42, 4)};
    if (record.compressedSize == 0xFFFFFFFF || record.uncompressedSize == 0xFFFFFFFF ||
        record.localOffset == 0xFFFFFFFF) {
      return decided(ZipVerdict::outOfScope, "Zip64 record");
    }
    records.push_back(std::move(record));
    at += length;
  }
  if (records.size() != entries) return decided(ZipVerdict::rejected, "entry count");

  // No two entries may share bytes: each spans its local header, its name as the directory gives
  // it and, unless a folder, its compressed data and a data descriptor's CRC-32. Records naming
  // the same local header with the same flags, method, sizes and CRC-32 are one entry. A span
  // past the end of the file is left to the data's own check below. An entry whose local header
  // starts right where another's data ends shows that the other has no data descriptor.
  auto dataEnd = [](const Record& record) {
    const bool folder = !record.name.empty() && record.name.back() == '/';
    return record.localOffset + 30 + record.name.size() + (folder ? 0 : record.compressedSize);
  };
  auto spanEnd = [&](const Record& record) {
    const bool folder = !record.name.empty() && record.name.back() == '/';
    return dataEnd(record) + (!folder && (record.flags & 8) != 0 ? 4 : 0);
  };
  for (size_t i = 0; i < records.size(); ++i) {
    for (size_t j = i + 1; j < records.size(); ++j) {
      const Record& a = records[i];
      const Record& b = records[j];
      if (spanEnd(a) > size || spanEnd(b) > size) continue;
      const bool sameEntry = a.localOffset == b.localOffset && a.flags == b.flags &&
                             a.method == b.method && a.crc == b.crc &&
                             a.compressedSize == b.compressedSize &&
                             a.uncompressedSize == b.uncompressedSize;
      const bool adjoining = a.localOffset == dataEnd(b) || b.localOffset == dataEnd(a);
      if (!sameEntry && !adjoining && a.localOffset < spanEnd(b) && b.localOffset < spanEnd(a)) {
        return decided(ZipVerdict::rejected, "overlapping entries");
      }
    }
  }

  ZipReading reading;
  for (const Record& record : records) {
    // APPNOTE 4.3.7: the local header; its name and extra lengths place the data.
    if (record.localOffset + 30 > size || little(bytes, record.localOffset, 4) != 0x04034b50) {
      return decided(ZipVerdict::rejected, "no local header for " + record.name);
    }
    const bool folder = !record.name.empty() && record.name.back() == '/';
    if (folder) {
      // A folder holds nothing, whatever its method and CRC-32 say.
      if (record.uncompressedSize != 0) return decided(ZipVerdict::rejected, "folder with data");
      reading.entries.emplace_back(record.name, "");
      continue;
    }
    if ((record.flags & 1) != 0) return decided(ZipVerdict::rejected, "encrypted");
    if (record.method != 0 && record.method != 8) return decided(ZipVerdict::rejected, "method");
    const uint64_t dataStart = record.localOffset + 30 + little(bytes, record.localOffset + 26, 2) +
                               little(bytes, record.localOffset + 28, 2);
    if (dataStart + record.compressedSize > size) {
      return decided(ZipVerdict::rejected, "data out of range for " + record.name);
    }
    const std::string_view raw = bytes.substr(dataStart, record.compressedSize);
    std::string data;
    if (record.method == 0) {
      if (record.compressedSize != record.uncompressedSize) {
        return decided(ZipVerdict::rejected, "stored sizes differ");
      }
      data = raw;
    } else if (std::string complaint; !inflateRaw(raw, record.uncompressedSize, data, complaint)) {
      // RFC 1951 §3.2.7: the code lengths are one sequence of HLIT + HDIST values. zlib rejects a
      // repeat code running past its end; libdeflate 1.14, which inflates the tool's entries of
      // up to 8 MiB, ignores the surplus. Which is right for the tool is not this reader's call.
      if (complaint == "invalid bit length repeat") {
        return decided(ZipVerdict::outOfScope, "code-length repeat past the code lengths");
      }
      return decided(ZipVerdict::rejected, "deflate data of " + record.name);
    }
    const uint64_t crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    if ((record.flags & 8) != 0) {
      // APPNOTE 4.3.9: a data descriptor follows, its signature optional; its CRC-32 must be the
      // directory's. A local header or a directory record right after the data means there is
      // none.
      const uint64_t at = dataStart + record.compressedSize;
      if (size - at < 4) return decided(ZipVerdict::rejected, "no data descriptor");
      const uint64_t next = little(bytes, at, 4);
      const bool signedForm =
          next == 0x08074b50 && size - at >= 8 && little(bytes, at + 4, 4) == record.crc;
      const bool absent = next == 0x04034b50 || next == 0x02014b50;
      if (!signedForm && !absent && next != record.crc) {
        return decided(ZipVerdict::rejected, "data descriptor CRC-32");
      }
      if (crc != record.crc) return decided(ZipVerdict::rejected, "CRC-32 of " + record.name);
    } else if (record.crc != 0 && crc != record.crc) {
      // The tool leaves a recorded CRC-32 of zero unchecked: writers leave it unset.
      return decided(ZipVerdict::rejected, "CRC-32 of " + record.name);
    }
    reading.entries.emplace_back(record.name, std::move(data));
  }
  reading.verdict = ZipVerdict::accepted;
  reading.why = "every entry read";
  return reading;
}

}  // namespace reference
