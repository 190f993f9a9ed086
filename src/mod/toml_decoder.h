// toml_decoder.h - binds a TOML 1.0 document, parsed by toml++, into ForgeModToml.
#pragma once

#include <string_view>

#include "base/descriptors.h"
#include "base/error.h"

// Returns the record that `text` holds, or an empty record and toml++'s or the binding's error
// text with the line and column.
Result<ForgeModToml> decodeForgeModToml(std::string_view text);
