// error.cpp - descriptions of failed system calls.
#include "base/error.h"

// Describes a failed call as operation, path and reason; the errno form wraps its number in a
// SystemCall without a native code, so one function does the wording.
Error systemError(std::string_view operation, std::string_view path, int errnum) {
  return systemError(operation, path, SystemCall{errnum});
}

Error systemError(std::string_view operation, std::string_view path, SystemCall call) {
  std::string text;
  text.append(operation).append(" ").append(path).append(": ").append(systemText(call));
  return Error{std::move(text)};
}
