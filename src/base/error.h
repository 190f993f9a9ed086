// error.h - the error value that every fallible operation returns beside its result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What an error is about, which the run alone turns into the tag of its line ("[READ ZIP]") and
// the lines around it; the error's text is its detail, which the line gives as it is.
enum class ErrorKind : uint8_t {
  unspecified,   // an error whose caller knows what it is about
  readDir,       // ./mods cannot be listed
  readZip,       // a jar cannot be opened, or its archive is damaged
  readFrom,      // an entry of a jar fails its checks, or is too large to be read
  decodeFabric,  // fabric.mod.json does not decode
  decodeQuilt,   // quilt.mod.json does not decode
  decodeForge,   // mods.toml, neoforge.mods.toml does not decode
  decodeClass,   // a legacy Forge jar's annotated class does not parse
  rename,        // a jar cannot be renamed
  remove,        // a jar cannot be removed
  record,        // a launcher's record cannot be read or changed
  outOfMemory,   // an allocation failed; the text names what was being read
  readAlone,     // a jar too large to be read beside others: its turn reads it again
};

struct [[nodiscard]] Error {
  std::string text;  // empty: no error
  ErrorKind kind = ErrorKind::unspecified;
  explicit operator bool() const { return !text.empty(); }
};

template <typename T>
struct [[nodiscard]] Result {
  T value;
  Error err;
};

// What one system call did: 0, or the errno value it failed with. A value, not an Error: the
// folder's rules branch on it (EEXIST: the name is taken; EINVAL, ENOSYS: the file system lacks
// the flag) and name the paths as the change they make reads ("rename ./mods/A ./mods/B",
// "remove ./mods/A"), which one call's own text cannot know. Where the system has codes of its
// own (Windows' GetLastError), `native` keeps the code, so that the text is the system's, and
// `errnum` is the errno value the rules know it by; 0 elsewhere, and for a failure that no
// system call gave. [[nodiscard]], so that no failure is dropped unseen.
struct [[nodiscard]] SystemCall {
  int errnum = 0;
  uint32_t native = 0;
  explicit operator bool() const { return errnum != 0; }  // true: the call failed
};

// Returns the system's text for a failed call: strerror(errnum), or on Windows, for a call with
// a native code, that code's text from FormatMessageW.
std::string systemText(SystemCall call);

// Returns "OPERATION PATH: <strerror(errnum)>", the description of a failed system call.
Error systemError(std::string_view operation, std::string_view path, int errnum);
// Returns "OPERATION PATH: <systemText(call)>".
Error systemError(std::string_view operation, std::string_view path, SystemCall call);
