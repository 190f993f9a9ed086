// json_decoder_differential_fuzz.cpp - both JSON decoders against the recursive-descent
// reference: the same verdict, and on success the same field values, which are UTF-8 at any
// depth, the reference's too deep to follow included.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mod/json_decoder.h"
#include "reference_json.h"
#include "reference_utf8.h"

namespace {

void compare(const char* record, const Error& err, const reference::DescriptorFields& actual,
             reference::JsonVerdict verdict, const reference::DescriptorFields& expected) {
  // Every decoded value is UTF-8: bytes that are not are replaced, never copied through.
  if (!err && !(reference::isUtf8(actual.id) && reference::isUtf8(actual.version) &&
                reference::isUtf8(actual.name))) {
    std::fprintf(stderr, "%s: a decoded field is not UTF-8\n", record);
    std::abort();
  }
  if (verdict == reference::JsonVerdict::tooDeep) return;
  const bool referenceAccepts = verdict == reference::JsonVerdict::accepted;
  if (!err != referenceAccepts) {
    std::fprintf(stderr, "%s: decoder %s (%s), reference %s\n", record, err ? "rejects" : "accepts",
                 err.text.c_str(), referenceAccepts ? "accepts" : "rejects");
    std::abort();
  }
  if (!err && !(actual == expected)) {
    std::fprintf(stderr, "%s: fields differ\n", record);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  {
    const auto [record, err] = decodeFabricModJson(text);
    reference::DescriptorFields expected;
    const reference::JsonVerdict verdict = reference::readFabricJson(text, expected);
    compare("fabric.mod.json", err, {record.ID, record.Version, record.Name}, verdict, expected);
  }
  {
    const auto [record, err] = decodeQuiltModJson(text);
    reference::DescriptorFields expected;
    const reference::JsonVerdict verdict = reference::readQuiltJson(text, expected);
    const auto& loader = record.QuiltLoader;
    compare("quilt.mod.json", err, {loader.ID, loader.Version, loader.Metadata.Name}, verdict,
            expected);
  }
  return 0;
}
