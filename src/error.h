// error.h - the error value that every fallible operation returns beside its result.
#pragma once

#include <string>
#include <string_view>

struct [[nodiscard]] Error {
  std::string text;  // empty: no error
  explicit operator bool() const { return !text.empty(); }
};

template <typename T>
struct [[nodiscard]] Result {
  T value;
  Error err;
};

// Returns "OPERATION PATH: <strerror(errnum)>", the description of a failed system call.
Error systemError(std::string_view operation, std::string_view path, int errnum);
