// mod_annotation_fuzz.cpp - readModAnnotation and mayHoldModAnnotation on any bytes: no crash,
// bounded work, and the verdicts agreeing with each other and with the class file's framing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mod/mod_annotation.h"
#include "reference_utf8.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "mod_annotation_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool mayHold = mayHoldModAnnotation(bytes);
  if (mayHold != (bytes.find("Lnet/minecraftforge/fml/common/Mod;") != bytes.npos ||
                  bytes.find("Lcpw/mods/fml/common/Mod;") != bytes.npos)) {
    fail("the search disagrees with std::string_view::find");
  }
  auto [found, err] = readModAnnotation(bytes);
  if (err) {
    if (err.text.empty() || found) fail("a refusal without its text, or with an annotation");
    return 0;
  }
  // The @Mod type is a Utf8 entry of the pool, its bytes in the file as they are.
  if (found && !mayHold) fail("an annotation found in bytes the search passes over");
  if (found && (!reference::isUtf8(found->ModID) || !reference::isUtf8(found->Name) ||
                !reference::isUtf8(found->Version))) {
    fail("an element that is not UTF-8");
  }
  // JVMS 4.8: a class file ends with its attributes, so no cut of one and no longer file is one.
  if (!readModAnnotation(bytes.substr(0, size - 1)).err) fail("a class read without its last byte");
  if (!readModAnnotation(bytes.substr(0, size / 2)).err) fail("a class read from its first half");
  if (!readModAnnotation(std::string(bytes) + '\0').err) fail("a class read with a byte after it");
  return 0;
}
