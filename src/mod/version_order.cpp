// version_order.cpp - orders versions so that the newer jar of a mod is never the one deleted.
#include "mod/version_order.h"

namespace {

// The words that mark a pre-release, oldest first; the last has no rank against the others.
constexpr std::string_view preReleaseWords[] = {"alpha", "beta", "pre", "rc", "snapshot"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool equalIgnoringAsciiCase(std::string_view a, std::string_view lowerCase) {
  if (a.size() != lowerCase.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != lowerCase[i]) return false;
  }
  return true;
}

VersionToken numberToken(std::string_view digits) {
  size_t zeros = 0;
  while (zeros < digits.size() && digits[zeros] == '0') ++zeros;
  return {VersionToken::Kind::number, 0, digits.substr(zeros)};
}

VersionToken wordToken(std::string_view text) {
  if (text == ".") return {VersionToken::Kind::dot, 0, text};
  if (text.starts_with('-')) {
    // "-beta" and "-beta." are one token: "1.0.0-beta.2" and "1.0.0-beta2" mean the same.
    std::string_view word = text.substr(1);
    if (word.ends_with('.')) word.remove_suffix(1);
    for (unsigned char rank = 0; rank <= snapshotRank; ++rank) {
      if (equalIgnoringAsciiCase(word, preReleaseWords[rank])) {
        return {VersionToken::Kind::preRelease, rank, text};
      }
    }
  }
  return {VersionToken::Kind::other, 0, text};
}

// A missing component counts as 0: drops ".0" from the end of `tokens` (beyond `start`) while it
// ends a run of dotted numbers, so "1.0.0-rc" and "1.0-rc" both become "1" "-rc". Called before
// every token other than "." is appended and at the end, which is where such a run can end.
void dropZeroComponents(VersionTokens& tokens, size_t start) {
  while (tokens.size() - start >= 3) {
    const VersionToken& zero = tokens[tokens.size() - 1];
    const VersionToken& dot = tokens[tokens.size() - 2];
    const VersionToken& number = tokens[tokens.size() - 3];
    if (zero.kind != VersionToken::Kind::number || !zero.text.empty() ||
        dot.kind != VersionToken::Kind::dot || number.kind != VersionToken::Kind::number) {
      return;
    }
    tokens.resize(tokens.size() - 2);
  }
}

}  // namespace

// Appends the tokens of `version` to `tokens`; returns how many.
size_t appendVersionTokens(std::string_view version, VersionTokens& tokens) {
  // What follows the first "+" is build metadata and takes no part in the order.
  version = version.substr(0, version.find('+'));
  const size_t start = tokens.size();
  size_t at = 0;
  while (at < version.size()) {
    const bool digits = isDigit(version[at]);
    size_t end = at + 1;
    while (end < version.size() && isDigit(version[end]) == digits) ++end;
    const std::string_view text = version.substr(at, end - at);
    const VersionToken token = digits ? numberToken(text) : wordToken(text);
    if (token.kind != VersionToken::Kind::dot) dropZeroComponents(tokens, start);
    tokens.push_back(token);
    at = end;
  }
  dropZeroComponents(tokens, start);
  return tokens.size() - start;
}

VersionOrder compareTokens(const VersionToken& a, const VersionToken& b) {
  using Kind = VersionToken::Kind;
  if (a.kind == Kind::number && b.kind == Kind::number) {
    // Digit runs of any length, never converted to a machine integer, so never overflowing.
    if (a.text.size() != b.text.size()) {
      return a.text.size() < b.text.size() ? VersionOrder::before : VersionOrder::after;
    }
    const int c = a.text.compare(b.text);
    return c < 0 ? VersionOrder::before : (c > 0 ? VersionOrder::after : VersionOrder::equal);
  }
  if (a.kind == Kind::preRelease && b.kind == Kind::preRelease) {
    if (a.rank == b.rank) return VersionOrder::equal;
    if (a.rank == snapshotRank || b.rank == snapshotRank) return VersionOrder::unordered;
    return a.rank < b.rank ? VersionOrder::before : VersionOrder::after;
  }
  // VersionToken order: every pre-release < end < "."; so "1.0-beta" < "1.0" and "1.2-rc" <
  // "1.2.1".
  auto place = [](Kind kind) { return kind == Kind::preRelease ? 0 : kind == Kind::end ? 1 : 2; };
  const bool aPlaced = a.kind == Kind::preRelease || a.kind == Kind::end || a.kind == Kind::dot;
  const bool bPlaced = b.kind == Kind::preRelease || b.kind == Kind::end || b.kind == Kind::dot;
  if (aPlaced && bPlaced) {
    const int pa = place(a.kind), pb = place(b.kind);
    return pa < pb ? VersionOrder::before : (pa > pb ? VersionOrder::after : VersionOrder::equal);
  }
  // Two other words, or a number against a word or the end: nothing says which is older, and a
  // deleted jar is gone. So "-fabric" against "-quilt", or "1.0.27" against "1.0.27-fabric".
  if (a.kind == Kind::other && b.kind == Kind::other && a.text == b.text) {
    return VersionOrder::equal;
  }
  return VersionOrder::unordered;
}

namespace {

// The lexicographic extension of the token order, which keeps it a strict partial order.
VersionOrder compareTokenLists(std::span<const VersionToken> a, std::span<const VersionToken> b) {
  const size_t length = a.size() > b.size() ? a.size() : b.size();
  const VersionToken end;
  for (size_t i = 0; i < length; ++i) {
    const VersionOrder order = compareTokens(i < a.size() ? a[i] : end, i < b.size() ? b[i] : end);
    if (order != VersionOrder::equal) return order;
  }
  return VersionOrder::equal;
}

}  // namespace

// Returns how many tokens of `tokens` are other words holding a "-". A mod that changes its
// numbering, say from "2.8.10" to "1.20-2.8.11" with the game version in front, adds or drops
// such a run, and across the change the numbers say nothing of age. A run is one token, so ".-",
// "--" and "-rc-" (no pre-release mark: the word is "rc-") count once each; a pre-release mark
// ("-beta.") is a step within one numbering and counts nothing.
size_t dashRuns(std::span<const VersionToken> tokens) {
  size_t count = 0;
  for (const VersionToken& token : tokens) {
    if (token.kind == VersionToken::Kind::other && token.text.find('-') != std::string_view::npos) {
      ++count;
    }
  }
  return count;
}

// The order of token lists restricted to lists of as many dash runs: each such class is ordered
// within itself and never against another, so the order stays a strict partial order. Equal
// lists always have as many, since equal tokens are the same kind and other words the same bytes.
VersionOrder compareVersionTokens(std::span<const VersionToken> a,
                                  std::span<const VersionToken> b) {
  if (dashRuns(a) != dashRuns(b)) return VersionOrder::unordered;
  return compareTokenLists(a, b);
}

VersionOrder compareVersions(std::string_view a, std::string_view b) {
  VersionTokens tokens;
  const size_t lengthA = appendVersionTokens(a, tokens);
  appendVersionTokens(b, tokens);
  const std::span<const VersionToken> all(tokens);
  return compareVersionTokens(all.first(lengthA), all.subspan(lengthA));
}

bool versionSortsBefore(std::string_view a, std::string_view b) {
  return compareVersions(a, b) == VersionOrder::before;
}
