// outdated.cpp - orders versions so that the newer jar of a mod is never the one deleted.
#include "outdated.h"

#include <unordered_map>
#include <unordered_set>

#include "unicode.h"

namespace {

struct ParsedVersion {
  bool semantic = false;
  std::string_view core;
  std::string_view pre;  // empty when there is no pre-release part
  bool hasPre = false;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Whether `s` is one or more "."-separated non-empty parts whose characters all pass `ok`.
template <typename CharTest>
bool isDottedList(std::string_view s, CharTest ok) {
  size_t partLength = 0;
  for (char c : s) {
    if (c == '.') {
      if (partLength == 0) return false;
      partLength = 0;
    } else if (ok(c)) {
      ++partLength;
    } else {
      return false;
    }
  }
  return partLength > 0;
}

// SemVer 2.0 §9-§10: the pre-release part follows the first "-", build metadata the first "+";
// a "-" after the "+" belongs to the build metadata.
ParsedVersion parseVersion(std::string_view version) {
  ParsedVersion parsed;
  std::string_view rest = version;
  size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    if (!isDottedList(rest.substr(plus + 1), isIdentifierChar)) return parsed;
    rest = rest.substr(0, plus);
  }
  size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    parsed.pre = rest.substr(dash + 1);
    parsed.hasPre = true;
    if (!isDottedList(parsed.pre, isIdentifierChar)) return parsed;
    rest = rest.substr(0, dash);
  }
  parsed.core = rest;
  parsed.semantic = isDottedList(rest, isDigit);
  return parsed;
}

// Splits off the part of `list` before its next "." and moves `list` past it.
std::string_view nextPart(std::string_view& list) {
  size_t dot = list.find('.');
  std::string_view part = list.substr(0, dot);
  list = dot == std::string_view::npos ? std::string_view() : list.substr(dot + 1);
  return part;
}

// Compares two runs of digits as integers of any length: never converted, so never overflows.
int compareNumbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
  while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool isNumeric(std::string_view identifier) {
  for (char c : identifier) {
    if (!isDigit(c)) return false;
  }
  return true;
}

int compareCores(std::string_view a, std::string_view b) {
  while (!a.empty() || !b.empty()) {
    // A missing component counts as 0, so "1.0" and "1.0.0" are the same version.
    std::string_view partA = a.empty() ? "0" : nextPart(a);
    std::string_view partB = b.empty() ? "0" : nextPart(b);
    if (int c = compareNumbers(partA, partB)) return c;
  }
  return 0;
}

// SemVer 2.0 §11.4: identifier by identifier; numeric ones as integers and before alphanumeric
// ones; a shorter list first when all its identifiers equal the other's.
int comparePreReleases(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    std::string_view idA = nextPart(a), idB = nextPart(b);
    bool numericA = isNumeric(idA), numericB = isNumeric(idB);
    int c;
    if (numericA && numericB) {
      c = compareNumbers(idA, idB);
    } else if (numericA != numericB) {
      c = numericA ? -1 : 1;
    } else {
      int raw = idA.compare(idB);
      c = raw < 0 ? -1 : (raw > 0 ? 1 : 0);
    }
    if (c) return c;
  }
  if (a.empty() != b.empty()) return a.empty() ? -1 : 1;
  return 0;
}

}  // namespace

bool versionSortsBefore(std::string_view a, std::string_view b) {
  ParsedVersion pa = parseVersion(a), pb = parseVersion(b);
  if (!pa.semantic && !pb.semantic) return a < b;
  // Ordering a SemVer version against a free-form one byte-wise would make a cycle
  // ("0.9.0" < "0.10.0" < "0.10.0_beta" < "0.9.0") and delete every jar of the mod.
  if (pa.semantic != pb.semantic) return false;
  if (int c = compareCores(pa.core, pb.core)) return c < 0;
  if (pa.hasPre != pb.hasPre) return pa.hasPre;  // SemVer 2.0 §11.3: a pre-release sorts first
  return comparePreReleases(pa.pre, pb.pre) < 0;
}

std::vector<std::string> outdatedFabricJars(const std::vector<FabricModJson>& mods) {
  // Every pair of mods, in list order; a pair whose names differ never makes one outdated, so
  // each mod is paired only with the mods of its own name, which keeps a folder of thousands of
  // mods from costing millions of comparisons.
  std::unordered_map<std::string_view, std::vector<const FabricModJson*>> sameName;
  for (const FabricModJson& mod : mods) sameName[mod.Name].push_back(&mod);

  std::vector<std::string> outdated;
  std::unordered_set<std::string> seen;
  for (const FabricModJson& mod : mods) {
    for (const FabricModJson* mod2 : sameName[mod.Name]) {
      if (!versionSortsBefore(mod.Version, mod2->Version)) continue;
      std::string file = jarFileName(mod.Name, mod.Version);
      // Versions that differ only in "/" share one file: deleting it would delete the newer.
      if (file == jarFileName(mod2->Name, mod2->Version)) continue;
      if (seen.insert(file).second) outdated.push_back(std::move(file));
    }
  }
  return outdated;
}
