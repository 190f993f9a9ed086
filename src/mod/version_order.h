// version_order.h - the order of mod versions, and the tokens it compares.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

// How version `a` relates to version `b`.
enum class VersionOrder { before, after, equal, unordered };

// Returns how `a` relates to `b`. Build metadata (from the first "+") is cut; the rest is split
// into runs of ASCII digits and runs of other bytes; ".0" components that end a run of dotted
// numbers are dropped. Versions with different counts of runs holding a "-" ("-" pre-release
// tokens aside) are unordered. Otherwise the token lists are compared from the start, and the
// first position where they differ decides: two numbers by value; alpha < beta < pre < rc among
// "-" pre-release tokens (any case, one final "." ignored), "-snapshot" unranked against those
// four; a pre-release token before the end or "."; the end before "."; anything else is
// unordered.
VersionOrder compareVersions(std::string_view a, std::string_view b);

// Returns whether `a` sorts strictly before `b` (compareVersions gives `before`): a strict partial
// order, so of any set of versions at least one sorts before none.
bool versionSortsBefore(std::string_view a, std::string_view b);

// One token of a version; texts are views into the version itself.
struct VersionToken {
  enum class Kind : unsigned char { end, number, dot, preRelease, other };
  Kind kind = Kind::end;
  unsigned char rank = 0;  // preRelease: the place in preReleaseWords
  std::string_view text;   // Number: the digits without leading zeros ("" for zero); Other: all
};
using VersionTokens = std::vector<VersionToken>;

// The rank of "-snapshot", which has no rank against the other pre-release words.
constexpr unsigned char snapshotRank = 4;

// Appends the tokens of `version` to `tokens`, in the form compareVersionTokens compares;
// returns how many.
size_t appendVersionTokens(std::string_view version, VersionTokens& tokens);

// Returns how token `a` relates to token `b`.
VersionOrder compareTokens(const VersionToken& a, const VersionToken& b);

// Returns how many tokens of `tokens` are other words holding a "-": versions of different counts
// are unordered.
size_t dashRuns(std::span<const VersionToken> tokens);

// Returns how the versions of tokens `a` and `b` relate, as compareVersions does.
VersionOrder compareVersionTokens(std::span<const VersionToken> a, std::span<const VersionToken> b);
