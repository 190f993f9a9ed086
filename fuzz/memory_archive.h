// memory_archive.h - opens fuzz input as an archive through an in-memory file, no temp files.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "zip/zip_reader.h"

// The entries of one archive read in full, or the first error met.
struct ArchiveReading {
  bool accepted = false;
  std::string error;
  std::vector<std::pair<std::string, std::string>> entries;  // name and bytes
};

// Returns `bytes` opened as an archive over a memfd, which the archive then owns; aborts when the
// memfd cannot be made, which is the machine's fault, not the input's.
inline Result<ZipArchive> openMemoryArchive(const uint8_t* bytes, size_t size) {
  const int fd = memfd_create("fuzz.jar", MFD_CLOEXEC);
  if (fd < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n <= 0) {
      std::perror("write memfd");
      std::abort();
    }
    done += static_cast<size_t>(n);
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || static_cast<size_t>(status.st_size) != size) {
    std::fprintf(stderr, "memfd holds other than the %zu bytes written\n", size);
    std::abort();
  }
  return openArchiveFd(fd, "fuzz.jar");
}

// Walks `archive` and reads every entry into memory, as readMod reads a descriptor.
inline ArchiveReading readWholeArchive(ZipArchive& archive) {
  ArchiveReading reading;
  for (;;) {
    auto [entry, err] = nextEntry(archive);
    if (err) {
      reading.error = err.text;
      return reading;
    }
    if (!entry) break;
    std::string data;
    if (Error readErr = readEntry(archive, *entry, data)) {
      reading.error = readErr.text;
      return reading;
    }
    reading.entries.emplace_back(std::string(entry->name), std::move(data));
  }
  reading.accepted = true;
  return reading;
}
