// log.cpp - formats a log line in one buffer and writes it to standard error in a single write,
// or a line of more than 64 KiB in pieces.
#include "run/log.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "os/process.h"
#include "text/control_bytes.h"

namespace {

constexpr size_t stampLength = 19;  // "YYYY/MM/DD HH:MM:SS"

void writeAll(const char* data, size_t size) { writeStandardError(std::string_view(data, size)); }

// The stamp of the second the last line was written in: a run writes thousands of lines a
// second, and the local time of one second is the same each time it is asked for. The log
// belongs to the run, which writes one line at a time (lineMutex): the cache is state of its own.
struct StampCache {
  bool filled = false;
  time_t second = 0;
  char text[stampLength] = {};
} cache;

void formatStamp(char* out) {
  const time_t now = time(nullptr);
  if (!cache.filled || now != cache.second) {
    struct tm local {};
    (void)localTime(now, local);  // none: the fields stay 0
    char stamp[64];
    if (strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local) != stampLength) {
      memcpy(stamp, "0000/00/00 00:00:00", stampLength);  // a year beyond four digits
    }
    memcpy(cache.text, stamp, stampLength);
    cache.second = now;
    cache.filled = true;
  }
  memcpy(out, cache.text, stampLength);
}

// Gives the operand's text to `write`, whole or in its pieces.
template <typename Write>
void forEachPiece(const LogOperand& op, Write write) {
  if (op.pieces == nullptr) {
    write(op.text);
  } else {
    (*op.pieces)([&](std::string_view piece) { write(piece); });
  }
}

// A line longer than this is written in pieces of it, not formatted whole: a descriptor's
// display name of megabytes would otherwise be copied whole once more to be logged.
constexpr size_t largestLineBuffer = size_t{64} << 10;

// Writes the line through `buffer`, which holds `capacity` bytes (at least 12) and the stamp
// already, one piece each time it is full.
void writeInPieces(std::initializer_list<LogOperand> operands, char* buffer, size_t capacity) {
  size_t at = stampLength;
  auto makeRoom = [&](size_t size) {
    if (capacity - at < size) {
      writeAll(buffer, at);
      at = 0;
    }
  };
  for (const LogOperand& op : operands) {
    makeRoom(1);
    buffer[at++] = ' ';
    EscapingStream stream;
    forEachPiece(op, [&](std::string_view text) {
      while (!text.empty()) {
        makeRoom(12);
        // A byte takes at most four when escaped, and so do the two that the stream may hold
        // back from before: this many fit whatever they are.
        const std::string_view piece = text.substr(0, (capacity - at) / 4 - 2);
        at = static_cast<size_t>(stream.write(buffer + at, piece) - buffer);
        text.remove_prefix(piece.size());
      }
    });
    makeRoom(2);
    at = static_cast<size_t>(stream.finish(buffer + at) - buffer);
  }
  makeRoom(1);
  buffer[at++] = '\n';  // as it is: the one control byte a line holds
  writeAll(buffer, at);
}

// The room of a line that is formatted on the stack.
constexpr size_t stackLineRoom = 4096;

// The room the line takes, its line feed included. A byte takes at most four when escaped: when
// every operand is a whole text and the line fits the stack even so, as nearly every line does,
// that bound is the room, and the escapes are not counted first. Else the exact length.
size_t lineRoom(std::initializer_list<LogOperand> operands) {
  size_t bound = stampLength + 1;
  bool whole = true;
  for (const LogOperand& op : operands) {
    whole = whole && op.pieces == nullptr && op.text.size() <= stackLineRoom;
    bound += 1 + 4 * op.text.size();
  }
  if (whole && bound <= stackLineRoom) return bound;
  size_t length = stampLength + 1;
  for (const LogOperand& op : operands) {
    length += 1;
    EscapingStream counting;
    forEachPiece(op, [&](std::string_view piece) { length += counting.count(piece); });
    length += counting.countFinish();
  }
  return length;
}

}  // namespace

void logLine(std::initializer_list<LogOperand> operands) {
  static std::mutex lineMutex;
  const std::lock_guard<std::mutex> lock(lineMutex);
  const size_t length = lineRoom(operands);
  char stackBuffer[stackLineRoom];
  std::unique_ptr<char[]> heapBuffer;
  char* line = stackBuffer;
  if (length > stackLineRoom) {
    heapBuffer = std::make_unique<char[]>(std::min(length, largestLineBuffer));
    line = heapBuffer.get();
  }

  formatStamp(line);
  if (length > largestLineBuffer) {
    writeInPieces(operands, line, largestLineBuffer);
    return;
  }
  size_t at = stampLength;
  for (const LogOperand& op : operands) {
    line[at++] = ' ';
    // A line feed or escape byte from a name or a descriptor would end the line early or hide
    // it, and U+2028 or U+0085 ends it for readers that take them for line breaks: each is
    // written as "\xNN", so one line is always one message. A piece may end inside a sequence,
    // so the operand's pieces go through one stream.
    EscapingStream stream;
    forEachPiece(op, [&](std::string_view piece) {
      at = static_cast<size_t>(stream.write(line + at, piece) - line);
    });
    at = static_cast<size_t>(stream.finish(line + at) - line);
  }
  line[at++] = '\n';
  writeAll(line, at);
}

namespace {

class StandardErrorLog final : public Log {
 public:
  void line(std::initializer_list<LogOperand> operands) override { logLine(operands); }
  void hint(std::string_view text) override {
    writeStandardError("modtidy: " + std::string(text) + "\n");
  }
};

}  // namespace

Log& standardErrorLog() {
  static StandardErrorLog log;
  return log;
}
