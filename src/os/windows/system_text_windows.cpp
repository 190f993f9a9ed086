// system_text_windows.cpp - the text of a failed call as Windows words it (FormatMessageW), and
// Win32 error codes as the errno values that the folder's rules branch on.
#include <windows.h>
#include <winternl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/error.h"
#include "os/windows/win32_error.h"
#include "text/wtf8.h"

namespace {

// The texts that glibc gives the errno values the tool's own rules produce without a system
// call (a name that is taken, a NUL in a name): the C runtime's strerror words some of them
// otherwise ("Filename too long"), and a log line should read as it does on Linux.
const char* linuxText(int errnum) {
  switch (errnum) {
    case EEXIST:
      return "File exists";
    case ENOENT:
      return "No such file or directory";
    case EINVAL:
      return "Invalid argument";
    case EISDIR:
      return "Is a directory";
    case ENOTDIR:
      return "Not a directory";
    case ENAMETOOLONG:
      return "File name too long";
    case ELOOP:
      return "Too many levels of symbolic links";
    case ENOSYS:
      return "Function not implemented";
    case EACCES:
      return "Permission denied";
    default:
      return nullptr;
  }
}

}  // namespace

std::string systemText(SystemCall call) {
  if (call.native == 0) {
    const char* text = linuxText(call.errnum);
    return text != nullptr ? text : std::strerror(call.errnum);
  }
  // FORMAT_MESSAGE_IGNORE_INSERTS: a message with %1 in it is shown as it is, never read past
  // arguments that were not given (MSDN FormatMessage, "Security Remarks"). Language 0: the
  // user's own language, as every other program shows it.
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, call.native, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "Windows error " + std::to_string(call.native);
  std::wstring_view message(buffer, length);
  // The system's messages end in CR LF; a log line ends where its text does.
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  std::string text = wtf8FromUtf16(message);
  LocalFree(buffer);
  return text;
}

int errnoFromWin32(uint32_t code) {
  switch (code) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DELETE_PENDING:  // deleted, and gone as soon as its last handle closes
    // A name that Windows refuses (a ':', a reserved device name) can hold no file: absent, so
    // that no rule reads it as a flag the file system lacks.
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NO_UNICODE_TRANSLATION:
      return EILSEQ;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

SystemCall win32Failure(uint32_t code) {
  if (code == ERROR_SUCCESS) return {};
  return SystemCall{errnoFromWin32(code), code};
}

SystemCall lastWin32Failure() {
  const DWORD code = GetLastError();
  // A call that failed without setting a code still failed.
  return code == ERROR_SUCCESS ? SystemCall{EIO, 0} : win32Failure(code);
}

SystemCall ntFailure(int32_t status) {
  return win32Failure(RtlNtStatusToDosError(static_cast<NTSTATUS>(status)));
}
