// zip_reader_differential_fuzz.cpp - the archive reader against the in-memory reference reader:
// same verdict, names and bytes on every archive within the reference's scope.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "memory_archive.h"
#include "reference_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const reference::ZipReading expected =
      reference::readZip(std::string_view(reinterpret_cast<const char*>(bytes), size));
  if (expected.verdict == reference::ZipVerdict::outOfScope) return 0;

  ArchiveReading actual;
  auto [archive, err] = openMemoryArchive(bytes, size);
  if (err) {
    actual.error = err.text;
  } else {
    actual = readWholeArchive(archive);
    (void)closeArchive(archive);  // a memfd's close cannot fail in a way that matters here
  }

  const bool referenceAccepts = expected.verdict == reference::ZipVerdict::accepted;
  if (actual.accepted != referenceAccepts) {
    std::fprintf(stderr, "verdicts differ: reader %s (%s), reference %s (%s)\n",
                 actual.accepted ? "accepts" : "rejects", actual.error.c_str(),
                 referenceAccepts ? "accepts" : "rejects", expected.why.c_str());
    std::abort();
  }
  if (actual.accepted && actual.entries != expected.entries) {
    std::fprintf(stderr, "entries differ (%zu read, %zu expected)\n", actual.entries.size(),
                 expected.entries.size());
    for (size_t i = 0; i < actual.entries.size() && i < expected.entries.size(); ++i) {
      if (actual.entries[i] != expected.entries[i]) {
        std::fprintf(stderr, "first difference: entry %zu \"%s\"\n", i,
                     actual.entries[i].first.c_str());
        break;
      }
    }
    std::abort();
  }
  return 0;
}
