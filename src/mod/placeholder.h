// placeholder.h - a version its build never filled in, and Minecraft's formatting codes in a name.
#pragma once

#include <string>
#include <string_view>

// Returns whether `version` is a value that a build tool was to replace and did not, so that it
// names no particular build: empty; holding "${" (Gradle's and Maven's expand); "$" before an
// ASCII letter (Groovy templates' "$version", "$VERSION$"); an "@NAME@" token of capitals,
// digits and "_", at least one a capital, also inside a longer value ("@VERSION@.@BUILD_NUMBER@",
// Ant's and ForgeGradle's replace); or an "ANT:NAME" or "GRADLE:NAME" token. "a@b", "x@y.z", "$"
// and "$1" are real values.
bool isPlaceholderVersion(std::string_view version);

// Returns `name` (UTF-8) without Minecraft's formatting codes: each "§" (U+00A7) and the code
// point after it, which colour the text in game and are no part of the name. A "§" at the end
// goes alone; a byte after it that begins no valid sequence goes as one character.
std::string withoutFormattingCodes(std::string_view name);

// As withoutFormattingCodes, in place.
void removeFormattingCodes(std::string& name);
