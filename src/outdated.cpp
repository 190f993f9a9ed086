// outdated.cpp - orders versions so that the newer jar of a mod is never the one deleted.
#include "outdated.h"

#include <cassert>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>

#include "unicode.h"

namespace {

// One token of a version; texts are views into the version itself.
struct Token {
  enum class Kind : unsigned char { End, Number, Dot, PreRelease, Other };
  Kind kind = Kind::End;
  unsigned char rank = 0;  // PreRelease: the place in preReleaseWords
  std::string_view text;   // Number: the digits without leading zeros ("" for zero); Other: all
};
using Tokens = std::vector<Token>;

// The words that mark a pre-release, oldest first; the last has no rank against the others.
constexpr std::string_view preReleaseWords[] = {"alpha", "beta", "pre", "rc", "snapshot"};
constexpr unsigned char snapshotRank = 4;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool equalIgnoringAsciiCase(std::string_view a, std::string_view lowerCase) {
  if (a.size() != lowerCase.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != lowerCase[i]) return false;
  }
  return true;
}

Token numberToken(std::string_view digits) {
  size_t zeros = 0;
  while (zeros < digits.size() && digits[zeros] == '0') ++zeros;
  return {Token::Kind::Number, 0, digits.substr(zeros)};
}

Token wordToken(std::string_view text) {
  if (text == ".") return {Token::Kind::Dot, 0, text};
  if (text.starts_with('-')) {
    // "-beta" and "-beta." are one token: "1.0.0-beta.2" and "1.0.0-beta2" mean the same.
    std::string_view word = text.substr(1);
    if (word.ends_with('.')) word.remove_suffix(1);
    for (unsigned char rank = 0; rank <= snapshotRank; ++rank) {
      if (equalIgnoringAsciiCase(word, preReleaseWords[rank])) {
        return {Token::Kind::PreRelease, rank, text};
      }
    }
  }
  return {Token::Kind::Other, 0, text};
}

// A missing component counts as 0: drops ".0" from the end of `tokens` (beyond `start`) while it
// ends a run of dotted numbers, so "1.0.0-rc" and "1.0-rc" both become "1" "-rc". Called before
// every token other than "." is appended and at the end, which is where such a run can end.
void dropZeroComponents(Tokens& tokens, size_t start) {
  while (tokens.size() - start >= 3) {
    const Token& zero = tokens[tokens.size() - 1];
    const Token& dot = tokens[tokens.size() - 2];
    const Token& number = tokens[tokens.size() - 3];
    if (zero.kind != Token::Kind::Number || !zero.text.empty() || dot.kind != Token::Kind::Dot ||
        number.kind != Token::Kind::Number) {
      return;
    }
    tokens.resize(tokens.size() - 2);
  }
}

// Appends the tokens of `version` to `tokens`; returns how many.
size_t appendVersionTokens(std::string_view version, Tokens& tokens) {
  // What follows the first "+" is build metadata and takes no part in the order.
  version = version.substr(0, version.find('+'));
  const size_t start = tokens.size();
  size_t at = 0;
  while (at < version.size()) {
    const bool digits = isDigit(version[at]);
    size_t end = at + 1;
    while (end < version.size() && isDigit(version[end]) == digits) ++end;
    const std::string_view text = version.substr(at, end - at);
    const Token token = digits ? numberToken(text) : wordToken(text);
    if (token.kind != Token::Kind::Dot) dropZeroComponents(tokens, start);
    tokens.push_back(token);
    at = end;
  }
  dropZeroComponents(tokens, start);
  return tokens.size() - start;
}

VersionOrder compareTokens(const Token& a, const Token& b) {
  using Kind = Token::Kind;
  if (a.kind == Kind::Number && b.kind == Kind::Number) {
    // Digit runs of any length, never converted to a machine integer, so never overflowing.
    if (a.text.size() != b.text.size()) {
      return a.text.size() < b.text.size() ? VersionOrder::Before : VersionOrder::After;
    }
    const int c = a.text.compare(b.text);
    return c < 0 ? VersionOrder::Before : (c > 0 ? VersionOrder::After : VersionOrder::Equal);
  }
  if (a.kind == Kind::PreRelease && b.kind == Kind::PreRelease) {
    if (a.rank == b.rank) return VersionOrder::Equal;
    if (a.rank == snapshotRank || b.rank == snapshotRank) return VersionOrder::Unordered;
    return a.rank < b.rank ? VersionOrder::Before : VersionOrder::After;
  }
  // Token order: every pre-release < end < "."; so "1.0-beta" < "1.0" and "1.2-rc" < "1.2.1".
  auto place = [](Kind kind) { return kind == Kind::PreRelease ? 0 : kind == Kind::End ? 1 : 2; };
  const bool aPlaced = a.kind == Kind::PreRelease || a.kind == Kind::End || a.kind == Kind::Dot;
  const bool bPlaced = b.kind == Kind::PreRelease || b.kind == Kind::End || b.kind == Kind::Dot;
  if (aPlaced && bPlaced) {
    const int pa = place(a.kind), pb = place(b.kind);
    return pa < pb ? VersionOrder::Before : (pa > pb ? VersionOrder::After : VersionOrder::Equal);
  }
  // Two other words, or a number against a word or the end: nothing says which is older, and a
  // deleted jar is gone. So "-fabric" against "-quilt", or "1.0.27" against "1.0.27-fabric".
  if (a.kind == Kind::Other && b.kind == Kind::Other && a.text == b.text) {
    return VersionOrder::Equal;
  }
  return VersionOrder::Unordered;
}

// The lexicographic extension of the token order, which keeps it a strict partial order.
VersionOrder compareTokenLists(std::span<const Token> a, std::span<const Token> b) {
  const size_t length = a.size() > b.size() ? a.size() : b.size();
  const Token end;
  for (size_t i = 0; i < length; ++i) {
    const VersionOrder order = compareTokens(i < a.size() ? a[i] : end, i < b.size() ? b[i] : end);
    if (order != VersionOrder::Equal) return order;
  }
  return VersionOrder::Equal;
}

// Returns how many tokens of `tokens` are other words holding a "-". A mod that changes its
// numbering, say from "2.8.10" to "1.20-2.8.11" with the game version in front, adds or drops
// such a run, and across the change the numbers say nothing of age. A run is one token, so ".-",
// "--" and "-rc-" (no pre-release mark: the word is "rc-") count once each; a pre-release mark
// ("-beta.") is a step within one numbering and counts nothing.
size_t dashRuns(std::span<const Token> tokens) {
  size_t count = 0;
  for (const Token& token : tokens) {
    if (token.kind == Token::Kind::Other && token.text.find('-') != std::string_view::npos) {
      ++count;
    }
  }
  return count;
}

// The order of token lists restricted to lists of as many dash runs: each such class is ordered
// within itself and never against another, so the order stays a strict partial order. Equal
// lists always have as many, since equal tokens are the same kind and other words the same bytes.
VersionOrder compareVersionTokens(std::span<const Token> a, std::span<const Token> b) {
  if (dashRuns(a) != dashRuns(b)) return VersionOrder::Unordered;
  return compareTokenLists(a, b);
}

constexpr size_t none = SIZE_MAX;

// The first and the last record renamed to one file; the file holds the last one's jar.
struct FileRecords {
  size_t first, last;
};

// A Fabric record with what the walk compares computed once.
struct Candidate {
  const FabricModJson* mod = nullptr;
  std::span<const Token> tokens;
  size_t firstOfMod = 0;    // the first record of its mod and dash runs, in list order
  size_t nextOfMod = none;  // the next record of its mod and dash runs, in list order
  size_t firstNode = none;  // where its path (tokens.size() + 1 trie nodes) starts in the trie
  std::string_view file;    // jarFileName(Name, Version): the name the rename pass gave the jar
  const FileRecords* sameFile = nullptr;
};

// A mod is known by its Name and its ID together, byte for byte; its versions are ordered only
// among those of as many dash runs.
struct ModIdentity {
  std::string_view name, id;
  size_t dashRuns;
  bool operator==(const ModIdentity&) const = default;
};
struct ModIdentityHash {
  size_t operator()(const ModIdentity& mod) const {
    size_t h = std::hash<std::string_view>()(mod.name);
    h ^= std::hash<std::string_view>()(mod.id) + 0x9E3779B97F4A7C15u + (h << 6) + (h >> 2);
    return h ^ (mod.dashRuns + 0x9E3779B97F4A7C15u + (h << 6) + (h >> 2));
  }
};

// A node of a trie of one mod's token lists: one prefix that records share. For each kind of
// token that sorts after some other token, it keeps a record whose token after the prefix is the
// largest of that kind (the end of a list counts as a token). A record sorts after another
// exactly when they share a prefix and the first token after it sorts after the other's, so
// whether some record sorts after a given one takes one step per token of its own list, never a
// comparison with every other record.
struct Node {
  size_t number = none;      // the record with the largest number here
  size_t preRelease = none;  // the record with the highest-ranked pre-release here (not snapshot)
  size_t end = none;         // a record that ends here
  size_t dot = none;         // a record with "." here
};

// A child in the trie: its parent node and the token that leads to it, equal as the order sees
// tokens (numbers by value, pre-releases by rank, other words byte for byte).
struct Edge {
  size_t parent;
  Token token;
};
struct EdgeEqual {
  bool operator()(const Edge& a, const Edge& b) const {
    return a.parent == b.parent && a.token.kind == b.token.kind &&
           compareTokens(a.token, b.token) == VersionOrder::Equal;
  }
};
struct EdgeHash {
  size_t operator()(const Edge& edge) const {
    size_t h = edge.token.kind == Token::Kind::PreRelease
                   ? edge.token.rank
                   : (edge.token.kind == Token::Kind::Dot
                          ? 0
                          : std::hash<std::string_view>()(edge.token.text));
    h ^= static_cast<size_t>(edge.token.kind) * 0x9E3779B97F4A7C15u;
    return h ^ (edge.parent + 0x9E3779B97F4A7C15u + (h << 6) + (h >> 2));
  }
};

// Every mod and count of dash runs of more than one record, each under a root of its own: records
// with other counts are never ordered against each other, so they never share a path.
class Trie {
 public:
  explicit Trie(std::vector<Candidate>& candidates) : candidates_(candidates) {}

  void insert(size_t record) {
    Candidate& candidate = candidates_[record];
    const Candidate& first = candidates_[candidate.firstOfMod];
    size_t node = first.firstNode != none ? paths_[first.firstNode] : newNode();  // its root
    candidate.firstNode = paths_.size();
    paths_.push_back(node);
    for (size_t depth = 0; depth < candidate.tokens.size(); ++depth) {
      const Token& token = candidate.tokens[depth];
      note(node, depth, token, record);
      auto [child, added] = children_.try_emplace(Edge{node, token}, nodes_.size());
      if (added) newNode();
      node = child->second;
      paths_.push_back(node);
    }
    note(node, candidate.tokens.size(), Token{}, record);
  }

  // Returns a record of the same mod and dash runs whose version sorts after `record`'s, or none.
  size_t later(size_t record) const {
    const Candidate& candidate = candidates_[record];
    if (candidate.firstNode == none) return none;
    for (size_t depth = 0; depth <= candidate.tokens.size(); ++depth) {
      const Token own = depth < candidate.tokens.size() ? candidate.tokens[depth] : Token{};
      const Node& node = nodes_[paths_[candidate.firstNode + depth]];
      if (size_t found = laterAt(node, depth, own); found != none) return found;
    }
    return none;
  }

 private:
  size_t newNode() {
    nodes_.emplace_back();
    return nodes_.size() - 1;
  }

  const Token& tokenAt(size_t record, size_t depth) const {
    return candidates_[record].tokens[depth];
  }

  // Keeps `record`, whose token at `depth` (the node's depth) is `token`, where it is the largest.
  void note(size_t node, size_t depth, const Token& token, size_t record) {
    Node& n = nodes_[node];
    switch (token.kind) {
      case Token::Kind::Number:
        if (n.number == none ||
            compareTokens(tokenAt(n.number, depth), token) == VersionOrder::Before) {
          n.number = record;
        }
        break;
      case Token::Kind::PreRelease:
        if (token.rank != snapshotRank &&
            (n.preRelease == none || tokenAt(n.preRelease, depth).rank < token.rank)) {
          n.preRelease = record;
        }
        break;
      case Token::Kind::End:
        if (n.end == none) n.end = record;
        break;
      case Token::Kind::Dot:
        if (n.dot == none) n.dot = record;
        break;
      case Token::Kind::Other:  // sorts after nothing
        break;
    }
  }

  // Returns a record at `node` whose token sorts after `own`, or none.
  size_t laterAt(const Node& node, size_t depth, const Token& own) const {
    switch (own.kind) {
      case Token::Kind::Number:
        if (node.number != none &&
            compareTokens(own, tokenAt(node.number, depth)) == VersionOrder::Before) {
          return node.number;
        }
        return none;
      case Token::Kind::PreRelease:
        if (own.rank != snapshotRank && node.preRelease != none &&
            own.rank < tokenAt(node.preRelease, depth).rank) {
          return node.preRelease;
        }
        return node.end != none ? node.end : node.dot;
      case Token::Kind::End:
        return node.dot;
      case Token::Kind::Dot:
      case Token::Kind::Other:  // nothing sorts after them
        return none;
    }
    return none;
  }

  std::vector<Candidate>& candidates_;
  std::vector<Node> nodes_;
  std::vector<size_t> paths_;  // each inserted record's nodes, root first
  std::unordered_map<Edge, size_t, EdgeHash, EdgeEqual> children_;
};

}  // namespace

VersionOrder compareVersions(std::string_view a, std::string_view b) {
  Tokens tokens;
  const size_t lengthA = appendVersionTokens(a, tokens);
  appendVersionTokens(b, tokens);
  const std::span<const Token> all(tokens);
  return compareVersionTokens(all.first(lengthA), all.subspan(lengthA));
}

bool versionSortsBefore(std::string_view a, std::string_view b) {
  return compareVersions(a, b) == VersionOrder::Before;
}

std::vector<std::string> outdatedFabricJars(const std::vector<FabricModJson>& mods) {
  std::vector<std::string> files;
  files.reserve(mods.size());
  for (const FabricModJson& mod : mods) files.push_back(jarFileName(mod.Name, mod.Version));
  return outdatedFabricJars(mods, files);
}

std::vector<std::string> outdatedFabricJars(const std::vector<FabricModJson>& mods,
                                            const std::vector<std::string>& files) {
  assert(files.size() == mods.size());
  std::vector<Candidate> candidates(mods.size());
  Tokens tokens;  // every record's, one after another
  std::vector<size_t> tokenCounts(mods.size());
  // The rename pass handled the jars in list order and a later jar took the name of an earlier
  // one, so a file holds the last record renamed to it: only that record takes part. One whose
  // jar was replaced is no longer in the folder and outdates nothing, else "10" replaced by
  // "1/0" would still outdate "2", and "1/0" outdated by "2" would take the last jar of the mod.
  std::unordered_map<std::string_view, FileRecords> byFile;
  byFile.reserve(mods.size());
  for (size_t i = 0; i < mods.size(); ++i) {
    candidates[i].mod = &mods[i];
    assert(files[i] == jarFileName(mods[i].Name, mods[i].Version));
    candidates[i].file = files[i];
    auto [entry, added] = byFile.try_emplace(candidates[i].file, FileRecords{i, i});
    if (!added) entry->second.last = i;
    candidates[i].sameFile = &entry->second;
  }
  // Records of different mods, or of versions of different dash runs, never make one outdated,
  // so each record is paired only with the records of its own mod and dash runs, chained in list
  // order.
  std::unordered_map<ModIdentity, size_t, ModIdentityHash> lastOfMod;
  lastOfMod.reserve(mods.size());
  std::vector<size_t> present;
  for (size_t i = 0; i < mods.size(); ++i) {
    if (candidates[i].sameFile->last != i) continue;
    present.push_back(i);
    const FabricModJson& mod = mods[i];
    tokenCounts[i] = appendVersionTokens(mod.Version, tokens);
    const size_t runs = dashRuns(std::span<const Token>(tokens).last(tokenCounts[i]));
    auto [last, first] = lastOfMod.try_emplace(ModIdentity{mod.Name, mod.ID, runs}, i);
    if (first) {
      candidates[i].firstOfMod = i;
    } else {
      candidates[i].firstOfMod = candidates[last->second].firstOfMod;
      candidates[last->second].nextOfMod = i;
      last->second = i;
    }
  }
  const std::span<const Token> all(tokens);
  size_t at = 0;
  for (size_t i : present) {
    candidates[i].tokens = all.subspan(at, tokenCounts[i]);
    at += tokenCounts[i];
  }
  // A record alone of its mod and dash runs is never outdated; the others go into their trie.
  Trie trie(candidates);
  for (size_t i : present) {
    if (candidates[i].firstOfMod != i || candidates[i].nextOfMod != none) trie.insert(i);
  }

  // Two records that take part never share a file, so versions that differ only in "/" never
  // delete their one file. A file goes when the record it holds is outdated, in the walk's order:
  // at the first record of the list renamed to it.
  std::vector<bool> deleteAt(mods.size());  // by the first record renamed to the file
  for (size_t i : present) {
    const size_t later = trie.later(i);
    if (later == none) continue;
    assert(compareVersionTokens(candidates[i].tokens, candidates[later].tokens) ==
           VersionOrder::Before);
    assert(candidates[i].file != candidates[later].file);
    deleteAt[candidates[i].sameFile->first] = true;
  }
  std::vector<std::string> outdated;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (deleteAt[i]) outdated.emplace_back(candidates[i].file);
  }
  return outdated;
}
