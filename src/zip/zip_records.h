// zip_records.h - the ZIP records' layouts (APPNOTE 6.3.10): signatures, fixed sizes, and each
// field read at its named offset into a plain struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "text/control_bytes.h"

// APPNOTE 4.4.1.1: every value is stored little-endian.
inline uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t get64(const unsigned char* p) {
  return static_cast<uint64_t>(get32(p)) | (static_cast<uint64_t>(get32(p + 4)) << 32);
}

// APPNOTE 4.4.4: general purpose bit flags.
inline constexpr uint16_t flagEncrypted = 1 << 0;
inline constexpr uint16_t flagDataDescriptor = 1 << 3;
// APPNOTE 4.4.5: compression methods.
inline constexpr uint16_t methodStored = 0;
inline constexpr uint16_t methodDeflated = 8;
// APPNOTE 4.4.1.4: a field holding its type's largest value is saturated; the Zip64 records
// hold the value.
inline constexpr uint16_t saturated16 = 0xFFFF;
inline constexpr uint32_t saturated32 = 0xFFFFFFFF;

// APPNOTE 4.3.7: local file header.
inline constexpr uint32_t localHeaderSignature = 0x04034b50;
inline constexpr size_t localHeaderSize = 30;
struct LocalHeader {
  uint32_t signature;
  uint16_t nameLength;
  uint16_t extraLength;
};
inline LocalHeader parseLocalHeader(const unsigned char* p) {
  return {.signature = get32(p + 0), .nameLength = get16(p + 26), .extraLength = get16(p + 28)};
}

// APPNOTE 4.3.9: data descriptor. Its signature is optional, so its CRC-32 lies at offset 0
// when it has none and at offset 4 when it has one; the prefix read covers both.
inline constexpr uint32_t dataDescriptorSignature = 0x08074b50;
inline constexpr size_t dataDescriptorSignedCrcOffset = 4;
inline constexpr size_t dataDescriptorPrefixSize = 8;

// APPNOTE 4.3.12: central directory file header.
inline constexpr uint32_t directoryRecordSignature = 0x02014b50;
inline constexpr size_t directoryRecordSize = 46;
struct DirectoryRecord {
  uint16_t flags;
  uint16_t method;
  uint32_t crc32;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint16_t nameLength;
  uint16_t extraLength;
  uint16_t commentLength;
  uint32_t localHeaderOffset;
};
inline DirectoryRecord parseDirectoryRecord(const unsigned char* p) {
  return {.flags = get16(p + 8),
          .method = get16(p + 10),
          .crc32 = get32(p + 16),
          .compressedSize = get32(p + 20),
          .uncompressedSize = get32(p + 24),
          .nameLength = get16(p + 28),
          .extraLength = get16(p + 30),
          .commentLength = get16(p + 32),
          .localHeaderOffset = get32(p + 42)};
}

// APPNOTE 4.5.1: an extra field block's header, its id and the size of the data after it.
inline constexpr size_t extraHeaderSize = 4;
inline constexpr uint16_t zip64ExtraId = 0x0001;  // APPNOTE 4.5.3
struct ExtraHeader {
  uint16_t id;
  uint16_t size;
};
inline ExtraHeader parseExtraHeader(const unsigned char* p) {
  return {.id = get16(p + 0), .size = get16(p + 2)};
}

// APPNOTE 4.3.16: end of central directory record.
inline constexpr uint32_t endRecordSignature = 0x06054b50;
inline constexpr size_t endRecordSize = 22;
// The end record with the longest comment: 22 + 65,535 bytes.
inline constexpr size_t endSearchSize = endRecordSize + 0xFFFF;
struct EndRecord {
  uint16_t entriesOnDisk;
  uint16_t entryCount;
  uint32_t directorySize;
  uint32_t directoryOffset;
  uint16_t commentLength;
};
inline EndRecord parseEndRecord(const unsigned char* p) {
  return {.entriesOnDisk = get16(p + 8),
          .entryCount = get16(p + 10),
          .directorySize = get32(p + 12),
          .directoryOffset = get32(p + 16),
          .commentLength = get16(p + 20)};
}

// APPNOTE 4.3.14: Zip64 end of central directory record.
inline constexpr uint32_t zip64EndRecordSignature = 0x06064b50;
inline constexpr size_t zip64EndRecordSize = 56;
// The record's size field counts what follows it: 44 bytes when it has no extensible data.
inline constexpr uint64_t zip64EndRecordPlainSize = 44;
struct Zip64EndRecord {
  uint32_t signature;
  uint64_t recordSize;
  uint64_t entryCount;
  uint64_t directorySize;
  uint64_t directoryOffset;
};
inline Zip64EndRecord parseZip64EndRecord(const unsigned char* p) {
  return {.signature = get32(p + 0),
          .recordSize = get64(p + 4),
          .entryCount = get64(p + 32),
          .directorySize = get64(p + 40),
          .directoryOffset = get64(p + 48)};
}

// APPNOTE 4.3.15: Zip64 end of central directory locator.
inline constexpr uint32_t zip64LocatorSignature = 0x07064b50;
inline constexpr size_t zip64LocatorSize = 20;
struct Zip64Locator {
  uint32_t signature;
  uint64_t endRecordOffset;
};
inline Zip64Locator parseZip64Locator(const unsigned char* p) {
  return {.signature = get32(p + 0), .endRecordOffset = get64(p + 8)};
}

// Returns "FAULT in entry NAME", how every fault of one entry is described; the name's control
// bytes written as "\xNN", so that a name cannot end the log line or forge another.
inline Error entryError(std::string_view fault, std::string_view entryName) {
  std::string text(fault);
  text.append(" in entry ").append(escapeControlBytes(entryName));
  return Error{std::move(text)};
}

// Returns "invalid ZIP archive PATH: FAULT", how every fault of the archive as a whole is
// described.
inline Error badArchive(std::string_view path, std::string_view fault) {
  std::string text("invalid ZIP archive ");
  text.append(path).append(": ").append(fault);
  return Error{std::move(text)};
}
