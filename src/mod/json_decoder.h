// json_decoder.h - a strict RFC 8259 decoder that fills the JSON descriptor records as it reads.
#pragma once

#include <string_view>

#include "base/descriptors.h"
#include "base/error.h"

// Returns the record that `text` holds, or an empty record and an error naming what was
// expected, what was found and the byte offset.
Result<FabricModJson> decodeFabricModJson(std::string_view text);
Result<QuiltModJson> decodeQuiltModJson(std::string_view text);
