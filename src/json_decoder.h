// json_decoder.h - a strict RFC 8259 decoder that fills the JSON descriptor records as it reads.
#pragma once

#include <string_view>

#include "error.h"
#include "mod_reader.h"

// Decodes `text` into `record`. Returns an error naming what was expected, what was found and
// the byte offset; `record` is then in an unspecified state and must not be used.
Error decodeFabricModJson(std::string_view text, FabricModJson& record);
Error decodeQuiltModJson(std::string_view text, QuiltModJson& record);
