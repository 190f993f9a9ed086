// log.h - time-stamped lines on standard error: info() and fatal().
#pragma once

#include <initializer_list>
#include <string_view>

#include "error.h"

// One operand of a log line: a string, or an error's description. Each is printed byte for byte,
// but for its control bytes (below 0x20, and 0x7F), which are written as "\xNN".
struct LogOperand {
  std::string_view text;
  LogOperand(std::string_view s) : text(s) {}    // NOLINT: implicit on purpose
  LogOperand(const std::string& s) : text(s) {}  // NOLINT
  LogOperand(const char* s) : text(s) {}         // NOLINT
  LogOperand(const Error& e) : text(e.text) {}   // NOLINT
};

// Writes "YYYY/MM/DD HH:MM:SS OPERAND OPERAND...\n" to standard error in one write(2); a line of
// more than 64 KiB (a display name of megabytes in it) in several, one after another.
void logLine(std::initializer_list<LogOperand> operands);

// Writes the line and goes on.
template <typename... Operands>
void info(const Operands&... operands) {
  logLine({LogOperand(operands)...});
}

// Writes the line, then ends the process with status 1 at once; no clean-up runs.
[[noreturn]] void fatalLine(std::initializer_list<LogOperand> operands);

template <typename... Operands>
[[noreturn]] void fatal(const Operands&... operands) {
  fatalLine({LogOperand(operands)...});
}
