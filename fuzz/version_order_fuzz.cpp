// version_order_fuzz.cpp - the version order on fuzzed versions: a strict partial order whose
// equality stands in for itself, ordering only versions of as many dash runs, and a removal pass
// that agrees with the pairwise walk and keeps a jar of every mod.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mod/jar_file_name.h"
#include "mod/outdated.h"
#include "mod/version_order.h"
#include "testing/test_util.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b = {},
                       std::string_view c = {}) {
  std::fprintf(stderr, "version_order_fuzz: %s: \"%.*s\" \"%.*s\" \"%.*s\"\n", what,
               static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data(),
               static_cast<int>(c.size()), c.data());
  std::abort();
}

VersionOrder flipped(VersionOrder order) {
  if (order == VersionOrder::before) return VersionOrder::after;
  if (order == VersionOrder::after) return VersionOrder::before;
  return order;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // The input is versions separated by line feeds; every triple of the first few is checked.
  std::vector<std::string> versions;
  std::string_view rest(reinterpret_cast<const char*>(bytes), size);
  while (versions.size() < 6) {
    const size_t end = rest.find('\n');
    versions.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  const size_t n = versions.size();
  std::vector<VersionOrder> order(n * n);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      const VersionOrder o = compareVersions(versions[i], versions[j]);
      order[i * n + j] = o;
      if (versionSortsBefore(versions[i], versions[j]) != (o == VersionOrder::before)) {
        fail("versionSortsBefore differs from compareVersions", versions[i], versions[j]);
      }
    }
  }
  for (size_t a = 0; a < n; ++a) {
    if (order[a * n + a] != VersionOrder::equal) fail("not equal to itself", versions[a]);
    for (size_t b = 0; b < n; ++b) {
      const VersionOrder ab = order[a * n + b];
      if (order[b * n + a] != flipped(ab)) fail("not antisymmetric", versions[a], versions[b]);
      if (ab != VersionOrder::unordered && dashRunCount(versions[a]) != dashRunCount(versions[b])) {
        fail("ordered across dash runs", versions[a], versions[b]);
      }
      for (size_t c = 0; c < n; ++c) {
        const VersionOrder bc = order[b * n + c], ac = order[a * n + c];
        if (ab == VersionOrder::before && bc == VersionOrder::before &&
            ac != VersionOrder::before) {
          fail("not transitive", versions[a], versions[b], versions[c]);
        }
        if (ab == VersionOrder::equal && ac != bc) {
          fail("equal versions differ against a third", versions[a], versions[b], versions[c]);
        }
      }
    }
  }

  // The same versions as the records of one mod, in input order.
  std::vector<FabricModJson> mods;
  for (const std::string& version : versions) mods.push_back({"m", version, "M"});
  const std::vector<std::string> outdated = outdatedFabricJars(mods);
  if (outdated != pairwiseWalk(mods))
    fail("removal pass differs from the pairwise walk", versions[0], versions[1 % n],
         versions[2 % n]);
  const std::set<std::string> gone(outdated.begin(), outdated.end());
  bool kept = false;
  for (const FabricModJson& mod : mods) kept |= !gone.contains(jarFileName(mod.Name, mod.Version));
  if (!kept) fail("every jar of the mod deleted", versions[0]);
  return 0;
}
