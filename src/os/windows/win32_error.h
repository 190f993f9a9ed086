// win32_error.h - Windows' error codes as the errno values that the folder's rules branch on.
#pragma once

#include <cstdint>

#include "base/error.h"

// Returns the errno value that the rules know Win32 error `code` by: EEXIST for a name that is
// taken, ENOENT for one that is absent (or can be no file's name), EACCES for a file another
// program holds, ENOSYS for a call the file system does not have, EINVAL for a refused argument;
// EIO for any other code.
int errnoFromWin32(uint32_t code);

// Returns the failure of a call that ended with Win32 error `code`, the code kept for its text.
SystemCall win32Failure(uint32_t code);

// Returns win32Failure(GetLastError()), to be called right after the failing call.
SystemCall lastWin32Failure();

// Returns the failure of a native call that answered NTSTATUS `status`, through the Win32 code
// that RtlNtStatusToDosError gives it.
SystemCall ntFailure(int32_t status);
