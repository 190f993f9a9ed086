// jar_manifest.h - reads an attribute of a jar manifest's main section (META-INF/MANIFEST.MF).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Returns the value of the attribute `name` in the main section of the manifest `text`, its
// continuation lines joined; the name is matched without regard to ASCII case, and of several
// such attributes the last counts. Returns nullopt when the main section holds none. Never
// fails: a line that is not "Name: value" is passed over.
std::optional<std::string> mainAttribute(std::string_view text, std::string_view name);
