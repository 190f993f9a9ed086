// log.h - time-stamped lines on standard error: info() and fatal().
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
// more than 64 KiB (a display name of megabytes in it) in several, one after another.
void logLine(std::initializer_list<LogOperand> operands);

// Writes the line and goes on.
template <typename... Operands>
void info(const Operands&... operands) {
  logLine({LogOperand(operands)...});
}

// Thrown by fatalLine, once its line is written, in place of ending the process while a
// FatalLinesGoOn that goes on lives. Not a std::exception, so that no handler of a library's own
// errors takes it for one of them.
struct JarFailed {};

// While one that goes on lives, a fatal line ends the handling of one jar, not the run (-k).
class FatalLinesGoOn {
 public:
  explicit FatalLinesGoOn(bool goOn);
  ~FatalLinesGoOn();
  FatalLinesGoOn(const FatalLinesGoOn&) = delete;
  FatalLinesGoOn& operator=(const FatalLinesGoOn&) = delete;

 private:
  bool before_;
};

// Called by fatalLine with each fatal line's operands once the line is written, and whether it
// ends the process (else a FatalLinesGoOn goes on past it): the run's hint of what to do about
// it follows the line that ends the run.
using FatalLineWatcher = void (*)(std::initializer_list<LogOperand> operands, bool endsTheRun);
void watchFatalLines(FatalLineWatcher watcher);

// Writes the line, then ends the process with status 1 at once; no clean-up runs. While a
// FatalLinesGoOn goes on, throws JarFailed instead.
[[noreturn]] void fatalLine(std::initializer_list<LogOperand> operands);

template <typename... Operands>
[[noreturn]] void fatal(const Operands&... operands) {
  fatalLine({LogOperand(operands)...});
}
