// mod_annotation.h - Forge's @Mod annotation, read from a class file's RuntimeVisibleAnnotations.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

// The string elements of a class's @Mod annotation (Lnet/minecraftforge/fml/common/Mod; from
// Minecraft 1.8, Lcpw/mods/fml/common/Mod; before), as UTF-8. An element that is absent, or
// not a string, is empty.
struct ModAnnotation {
  std::string ModID, Name, Version;
};

// Returns whether the bytes of `classFile` contain either @Mod descriptor string: a byte
// search, which every class carrying the annotation passes and nearly every other class fails,
// so that only the few matching classes are parsed.
bool mayHoldModAnnotation(std::string_view classFile);

// Parses the class file `classFile` (JVMS chapter 4) up to its class attributes and returns
// the @Mod annotation among its RuntimeVisibleAnnotations, or nullopt when it has none. Fails
// with a text naming the place ("constant pool entry 5 has an unknown tag 99", "truncated in
// the attributes") when the class is malformed in what was read.
Result<std::optional<ModAnnotation>> readModAnnotation(std::string_view classFile);
