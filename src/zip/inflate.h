// inflate.h - inflates a deflated entry (APPNOTE 4.4.5, method 8) and computes its CRC-32:
// whole with libdeflate, or streamed through zlib in fixed pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/zip_entry.h"
#include "zip/read_window.h"

// Gives back the whole-entry buffers of `buffers` that hold more than `keep` bytes.
void giveBackWholeBuffers(JarBuffers& buffers, uint64_t keep);

// zlib's pieces, for input and output alike; also the size in which a large stored entry is read.
inline constexpr size_t pieceSize = 256 << 10;

// Inflates `input`, the whole compressed data of `entry` (both its sizes within
// wholeBufferLimit), into `data` when not null, else into a buffer of `buffers`. Returns the
// CRC-32 of the output, or the fault named as inflateStreamed names it
// ("invalid deflate data (invalid block type) in entry a.class"), and
// "invalid deflate data (rejected by libdeflate) in entry NAME" where only libdeflate finds one.
// When `data` is null and `view` is not, `view` is set to the output in that buffer, valid until
// the next entry is inflated with `buffers`.
Result<uint32_t> inflateWhole(const ZipEntry& entry, std::span<const unsigned char> input,
                              std::string* data, JarBuffers& buffers,
                              std::string_view* view = nullptr);

// Inflates the compressed data of `entry` that starts at `dataStart` in `file` (with the file's
// buffers), reading and
// inflating a piece at a time, and appends the output to `data` when not null, taking room for
// the recorded size at once up to keptEntrySizeLimit. Returns the
// CRC-32 of the output, or the fault: a read error, "size mismatch: ...", "invalid deflate
// data (REASON)", "unexpected end of deflate data", each "in entry NAME".
Result<uint32_t> inflateStreamed(const ZipEntry& entry, const ReadWindow& file, uint64_t dataStart,
                                 std::string* data);
