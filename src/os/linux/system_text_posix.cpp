// system_text_posix.cpp - the text of a failed system call, as the C library words its errno.
#include <cstring>

#include "base/error.h"

std::string systemText(SystemCall call) { return std::strerror(call.errnum); }
