// log.h - time-stamped lines on standard error, and the log a run writes its lines to.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>

#include "base/error.h"

// A text given piece by piece: called with a function, it calls that with each piece in order,
// the same pieces each time. For a text of megabytes that is not made whole to be logged.
using LogPieces = std::function<void(const std::function<void(std::string_view)>&)>;

// One operand of a log line: a string, an error's description, or a text in pieces. Each is
// printed byte for byte, but for its control bytes (below 0x20, and 0x7F) and the UTF-8 of
// U+0080-U+009F, U+2028 and U+2029, which are written as "\xNN" a byte (control_bytes.h).
struct LogOperand {
  std::string_view text;
  const LogPieces* pieces = nullptr;  // when set, the operand's text, and `text` is empty
  LogOperand(const LogPieces& p) : pieces(&p) {}  // NOLINT
  LogOperand(std::string_view s) : text(s) {}     // NOLINT: implicit on purpose
  LogOperand(const std::string& s) : text(s) {}   // NOLINT
  LogOperand(const char* s) : text(s) {}          // NOLINT
  LogOperand(const Error& e) : text(e.text) {}    // NOLINT
};

// Writes "YYYY/MM/DD HH:MM:SS OPERAND OPERAND...\n" to standard error in one write(2); a line of
// more than 64 KiB (a display name of megabytes in it) in several, one after another. Lines
// from several threads do not interleave.
void logLine(std::initializer_list<LogOperand> operands);

// Writes the line and goes on.
template <typename... Operands>
void info(const Operands&... operands) {
  logLine({LogOperand(operands)...});
}

// Where a run writes its lines: standard error, or in a test, memory.
class Log {
 public:
  virtual ~Log() = default;
  virtual void line(std::initializer_list<LogOperand> operands) = 0;
  // Writes "modtidy: TEXT", unstamped, as a command-line error is: what the player can do
  // about the line before it.
  virtual void hint(std::string_view text) = 0;
  template <typename... Operands>
  void info(const Operands&... operands) {
    line({LogOperand(operands)...});
  }
};

// The process's log: logLine's lines.
Log& standardErrorLog();
