// json_decoder_fuzz.cpp - fuzzes both JSON descriptor decoders on the same text.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "json_decoder.h"
#include "reference_utf8.h"

namespace {

// Every decoded value is UTF-8: bytes that are not are replaced, never copied through.
void requireUtf8(std::string_view field, const char* what) {
  if (!reference::isUtf8(field)) {
    std::fprintf(stderr, "json_decoder_fuzz: %s is not UTF-8\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const auto [fabric, fabricErr] = decodeFabricModJson(text);
  if (!fabricErr) {
    requireUtf8(fabric.ID, "id");
    requireUtf8(fabric.Version, "version");
    requireUtf8(fabric.Name, "name");
  }
  const auto [quilt, quiltErr] = decodeQuiltModJson(text);
  if (!quiltErr) {
    requireUtf8(quilt.QuiltLoader.ID, "quilt_loader.id");
    requireUtf8(quilt.QuiltLoader.Version, "quilt_loader.version");
    requireUtf8(quilt.QuiltLoader.Metadata.Name, "quilt_loader.metadata.name");
  }
  return 0;
}
