// record_name.h - where a launcher's record names a jar.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

// One string value of a record that names a jar of mods/: where its token stands in the text,
// quotes included, and the name it holds, its escapes decoded.
struct RecordName {
  RecordName() = default;
  RecordName(size_t tokenBegin, size_t tokenEnd, std::string value)
      : begin(tokenBegin), end(tokenEnd), name(std::move(value)) {}

  size_t begin = 0;
  size_t end = 0;  // one past the closing quote
  std::string name;
  // What the value holds before the name, decoded: a path's folders, "" for a value that is the
  // name alone.
  std::string prefix;
  bool renamed = false;  // `name` is new, and the token still holds the old one
};
