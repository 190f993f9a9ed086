// reference_zip.h - a second, independently written ZIP reader for the differential target: the
// whole archive in memory, zlib for inflating, and only the plainest layout in its scope.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reference {

// outOfScope: the archive uses something this reader leaves to the tool's reader alone (data in
// front of it or after it, Zip64, several candidate end records, a directory with bytes that are
// no record); its verdict says nothing then.
enum class ZipVerdict { accepted, rejected, outOfScope };

struct ZipReading {
  ZipVerdict verdict = ZipVerdict::rejected;
  std::string why;                                           // the rule that decided it
  std::vector<std::pair<std::string, std::string>> entries;  // name and bytes, when accepted
};

// Reads every entry of the archive `bytes` under the tool's rules.
ZipReading readZip(std::string_view bytes);

}  // namespace reference
