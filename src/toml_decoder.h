// toml_decoder.h - binds a TOML 1.0 document, parsed by toml++, into ForgeModToml.
#pragma once

#include <string_view>

#include "error.h"
#include "mod_reader.h"

// Decodes `text` into `record`. Returns toml++'s or the binding's error text with the line and
// column; `record` is then in an unspecified state and must not be used.
Error decodeForgeModToml(std::string_view text, ForgeModToml& record);
