// record_name.h - where a launcher's record names a jar.
#pragma once

#include <cstddef>
#include <string>

// One string value of a record that names a jar of mods/: where its token stands in the text,
// quotes included, and the name it holds, its escapes decoded.
struct RecordName {
  size_t begin = 0;
  size_t end = 0;  // one past the closing quote
  std::string name;
};
