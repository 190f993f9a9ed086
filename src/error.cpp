// error.cpp - descriptions of failed system calls.
#include "error.h"

#include <cstring>

Error systemError(std::string_view operation, std::string_view path, int errnum) {
  std::string text;
  text.append(operation).append(" ").append(path).append(": ").append(std::strerror(errnum));
  return Error{std::move(text)};
}
