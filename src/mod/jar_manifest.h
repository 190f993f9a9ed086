// jar_manifest.h - reads an attribute of a jar manifest's main section (META-INF/MANIFEST.MF).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Returns the value of the attribute `name` in the main section of the manifest `text`, as
// JDK 17's java.util.jar.Manifest reads it: continuation lines joined, the bytes decoded as
// java.lang.String decodes UTF-8 (a malformed sequence becomes U+FFFD) and returned as UTF-8.
// The name is matched without regard to ASCII case, and of several such attributes the last
// counts. Returns nullopt when the main section holds none, and when java.util.jar.Manifest
// refuses the text as a whole (a line too long, a header of another shape, an invalid name, a
// misplaced continuation, a named section without "Name: "). Never fails otherwise.
std::optional<std::string> mainAttribute(std::string_view text, std::string_view name);
