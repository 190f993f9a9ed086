// inflate.cpp - libdeflate for entries held whole, zlib for streamed ones and to name faults.
#include "zip/inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "zip/zip_records.h"

// The inflaters and their buffers: made once for their JarBuffers and grown to the largest entry
// met (never beyond wholeBufferLimit), so that inflating an entry allocates nothing.
struct Inflaters {
  libdeflate_decompressor* decompressor = nullptr;
  z_stream zlib{};
  bool zlibReady = false;
  std::vector<unsigned char> wholeOutput;  // libdeflate's output when the caller keeps none
  std::vector<unsigned char> zlibInput, zlibOutput;
};

void InflatersDeleter::operator()(Inflaters* inflaters) const {
  if (inflaters->decompressor != nullptr) libdeflate_free_decompressor(inflaters->decompressor);
  if (inflaters->zlibReady) (void)inflateEnd(&inflaters->zlib);  // frees; nothing to report
  delete inflaters;
}

void giveBackWholeBuffers(JarBuffers& buffers, uint64_t keep) {
  if (buffers.scratch.capacity() > keep) std::vector<unsigned char>().swap(buffers.scratch);
  if (buffers.inflaters && buffers.inflaters->wholeOutput.capacity() > keep) {
    std::vector<unsigned char>().swap(buffers.inflaters->wholeOutput);
  }
}

namespace {

Inflaters& inflatersOf(JarBuffers& buffers) {
  if (!buffers.inflaters) buffers.inflaters.reset(new Inflaters);
  return *buffers.inflaters;
}

// Where zlib's input comes from: `memory` when not null, else `file` from `offset` on.
struct CompressedSource {
  const unsigned char* memory = nullptr;
  const ReadWindow* file = nullptr;
  uint64_t offset = 0;
};

// Inflates the entry's compressed data from `source` with zlib. Appends the output to `data`
// when not null and returns its CRC-32. Names every fault of the stream; the whole-buffer path
// re-runs this to name its own failures the same way.
Result<uint32_t> inflateWithZlib(const ZipEntry& entry, CompressedSource source, std::string* data,
                                 JarBuffers& buffers) {
  Inflaters& state = inflatersOf(buffers);
  z_stream& stream = state.zlib;
  if (!state.zlibReady) {
    // windowBits -15: a raw deflate stream, no zlib header (APPNOTE 4.4.5, method 8).
    if (inflateInit2(&stream, -15) != Z_OK) {
      return {0, entryError("cannot start inflating", entry.name)};
    }
    state.zlibReady = true;
    state.zlibInput.resize(pieceSize);
    state.zlibOutput.resize(pieceSize);
  } else if (inflateReset(&stream) != Z_OK) {
    return {0, entryError("cannot start inflating", entry.name)};
  }
  uint64_t inputLeft = entry.compressedSize;
  uint64_t produced = 0;
  uint32_t crc = 0;
  stream.avail_in = 0;
  for (;;) {
    if (stream.avail_in == 0 && inputLeft > 0) {
      // avail_in is 32 bits wide: feed the input in pieces.
      if (source.memory != nullptr) {
        const uint64_t piece = std::min<uint64_t>(inputLeft, 1u << 30);
        stream.next_in = const_cast<Bytef*>(source.memory);
        stream.avail_in = static_cast<uInt>(piece);
        source.memory += piece;
        inputLeft -= piece;
      } else {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(inputLeft, pieceSize));
        if (Error err = readExactly(*source.file, state.zlibInput.data(), piece, source.offset)) {
          return {0, err};
        }
        stream.next_in = state.zlibInput.data();
        stream.avail_in = static_cast<uInt>(piece);
        source.offset += piece;
        inputLeft -= piece;
      }
    }
    // Ask for at most one byte beyond the recorded size, so that more output is noticed at once.
    const uint64_t room = entry.uncompressedSize - produced;
    const size_t want =
        room >= pieceSize ? pieceSize : static_cast<size_t>(room) + 1;  // room < pieceSize here
    stream.next_out = state.zlibOutput.data();
    stream.avail_out = static_cast<uInt>(want);
    const int status = inflate(&stream, Z_NO_FLUSH);
    const size_t got = want - stream.avail_out;
    if (got > room) {
      return {0, entryError("size mismatch: more than the recorded " +
                                std::to_string(entry.uncompressedSize) + " bytes",
                            entry.name)};
    }
    if (got > 0) {
      crc = static_cast<uint32_t>(libdeflate_crc32(crc, state.zlibOutput.data(), got));
      if (data != nullptr)
        data->append(reinterpret_cast<const char*>(state.zlibOutput.data()), got);
      produced += got;
    }
    if (status == Z_STREAM_END) break;  // bytes left in the compressed size are ignored
    if (status == Z_DATA_ERROR) {
      return {0, entryError(std::string("invalid deflate data (") +
                                (stream.msg != nullptr ? stream.msg : "no reason given") + ")",
                            entry.name)};
    }
    if (status == Z_MEM_ERROR) return {0, entryError("out of memory inflating", entry.name)};
    if (status != Z_OK && status != Z_BUF_ERROR) {
      return {0, entryError("cannot inflate", entry.name)};
    }
    // inflate stops short of the output room only when its input is used up.
    if ((status == Z_BUF_ERROR || stream.avail_out != 0) && stream.avail_in == 0 &&
        inputLeft == 0) {
      return {0, entryError("unexpected end of deflate data", entry.name)};
    }
  }
  if (produced != entry.uncompressedSize) {
    return {0, entryError("size mismatch: " + std::to_string(produced) + " bytes, recorded " +
                              std::to_string(entry.uncompressedSize),
                          entry.name)};
  }
  return {crc, {}};
}

}  // namespace

Result<uint32_t> inflateWhole(const ZipEntry& entry, std::span<const unsigned char> input,
                              std::string* data, JarBuffers& buffers, std::string_view* view) {
  Inflaters& state = inflatersOf(buffers);
  if (state.decompressor == nullptr) {
    state.decompressor = libdeflate_alloc_decompressor();
    if (state.decompressor == nullptr) {
      return {0, entryError("out of memory inflating", entry.name)};
    }
  }
  const auto size = static_cast<size_t>(entry.uncompressedSize);
  unsigned char* out;
  if (data != nullptr) {
    data->resize(size);
    out = reinterpret_cast<unsigned char*>(data->data());
  } else {
    // Grown by doubling, so that growth stays rare.
    if (state.wholeOutput.size() < size) {
      state.wholeOutput.resize(std::max(size, state.wholeOutput.size() * 2));
    }
    out = state.wholeOutput.data();
  }
  size_t consumed = 0, produced = 0;
  // The _ex form stops at the end of the stream and reports the bytes used, so that bytes left
  // in the compressed size are ignored, as zlib does.
  const libdeflate_result result = libdeflate_deflate_decompress_ex(
      state.decompressor, input.data(), input.size(), out, size, &consumed, &produced);
  if (result == LIBDEFLATE_SUCCESS && produced == size) {
    if (data == nullptr && view != nullptr) *view = {reinterpret_cast<const char*>(out), size};
    return {static_cast<uint32_t>(libdeflate_crc32(0, out, size)), {}};
  }
  // libdeflate says only that it failed; zlib names the fault. readEntry empties `data` on it.
  if (Error err = inflateWithZlib(entry, {.memory = input.data()}, nullptr, buffers).err)
    return {0, err};
  return {0, entryError("invalid deflate data (rejected by libdeflate)", entry.name)};
}

Result<uint32_t> inflateStreamed(const ZipEntry& entry, const ReadWindow& file, uint64_t dataStart,
                                 std::string* data) {
  // A larger recorded size is not trusted with an allocation: its room grows as the output
  // arrives. The run keeps no entry that large.
  if (data != nullptr) {
    data->reserve(static_cast<size_t>(std::min(entry.uncompressedSize, keptEntrySizeLimit)));
  }
  return inflateWithZlib(entry, {.file = &file, .offset = dataStart}, data, *file.buffers);
}
