// toml_decoder.h - binds a TOML 1.0 document, parsed by toml++, into ForgeModToml.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "mod_reader.h"

// Decodes `text` into `record`. Returns toml++'s or the binding's error text with the line and
// column; `record` is then in an unspecified state and must not be used.
Error decodeForgeModToml(std::string_view text, ForgeModToml& record);

// Rewrites every "\e" escape inside a basic string (single- or multi-line, quoted keys
// included) to "\u001B", leaving comments and literal strings alone. Sets `changed` when it
// rewrote anything. Exposed for the tests and the fuzz target.
std::string rewriteEscapeE(std::string_view text, bool& changed);
