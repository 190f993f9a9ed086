// outdated.cpp - which Fabric jars a newer version of their mod makes outdated.
#include "mod/outdated.h"

#include <cassert>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>

#include "mod/jar_file_name.h"

namespace {

constexpr size_t none = SIZE_MAX;

// The first and the last record renamed to one file; the file holds the last one's jar.
struct FileRecords {
  size_t first, last;
};

// A Fabric record with what the walk compares computed once.
struct Candidate {
  const KeptMod* mod = nullptr;
  std::span<const VersionToken> tokens;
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
  VersionToken token;
};
struct EdgeEqual {
  bool operator()(const Edge& a, const Edge& b) const {
    return a.parent == b.parent && a.token.kind == b.token.kind &&
           compareTokens(a.token, b.token) == VersionOrder::equal;
  }
};
struct EdgeHash {
  size_t operator()(const Edge& edge) const {
    size_t h = edge.token.kind == VersionToken::Kind::preRelease
                   ? edge.token.rank
                   : (edge.token.kind == VersionToken::Kind::dot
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
      const VersionToken& token = candidate.tokens[depth];
      note(node, depth, token, record);
      auto [child, added] = children_.try_emplace(Edge{node, token}, nodes_.size());
      if (added) newNode();
      node = child->second;
      paths_.push_back(node);
    }
    note(node, candidate.tokens.size(), VersionToken{}, record);
  }

  // Returns a record of the same mod and dash runs whose version sorts after `record`'s, or none.
  size_t later(size_t record) const {
    const Candidate& candidate = candidates_[record];
    if (candidate.firstNode == none) return none;
    for (size_t depth = 0; depth <= candidate.tokens.size(); ++depth) {
      const VersionToken own =
          depth < candidate.tokens.size() ? candidate.tokens[depth] : VersionToken{};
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

  const VersionToken& tokenAt(size_t record, size_t depth) const {
    return candidates_[record].tokens[depth];
  }

  // Keeps `record`, whose token at `depth` (the node's depth) is `token`, where it is the largest.
  void note(size_t node, size_t depth, const VersionToken& token, size_t record) {
    Node& n = nodes_[node];
    switch (token.kind) {
      case VersionToken::Kind::number:
        if (n.number == none ||
            compareTokens(tokenAt(n.number, depth), token) == VersionOrder::before) {
          n.number = record;
        }
        break;
      case VersionToken::Kind::preRelease:
        if (token.rank != snapshotRank &&
            (n.preRelease == none || tokenAt(n.preRelease, depth).rank < token.rank)) {
          n.preRelease = record;
        }
        break;
      case VersionToken::Kind::end:
        if (n.end == none) n.end = record;
        break;
      case VersionToken::Kind::dot:
        if (n.dot == none) n.dot = record;
        break;
      case VersionToken::Kind::other:  // sorts after nothing
        break;
    }
  }

  // Returns a record at `node` whose token sorts after `own`, or none.
  size_t laterAt(const Node& node, size_t depth, const VersionToken& own) const {
    switch (own.kind) {
      case VersionToken::Kind::number:
        if (node.number != none &&
            compareTokens(own, tokenAt(node.number, depth)) == VersionOrder::before) {
          return node.number;
        }
        return none;
      case VersionToken::Kind::preRelease:
        if (own.rank != snapshotRank && node.preRelease != none &&
            own.rank < tokenAt(node.preRelease, depth).rank) {
          return node.preRelease;
        }
        return node.end != none ? node.end : node.dot;
      case VersionToken::Kind::end:
        return node.dot;
      case VersionToken::Kind::dot:
      case VersionToken::Kind::other:  // nothing sorts after them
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

std::vector<std::string> outdatedFabricJars(const std::vector<FabricModJson>& mods) {
  std::vector<KeptMod> kept;
  std::vector<std::string> files;
  kept.reserve(mods.size());
  files.reserve(mods.size());
  for (const FabricModJson& mod : mods) {
    kept.push_back(KeptMod{keptText(mod.Name), keptText(mod.ID), keptText(mod.Version)});
    files.push_back(jarFileName(mod.Name, mod.Version));
  }
  return outdatedFabricJars(kept, files);
}

std::vector<std::string> outdatedFabricJars(const std::vector<KeptMod>& mods,
                                            const std::vector<std::string>& files) {
  assert(files.size() == mods.size());
  std::vector<Candidate> candidates(mods.size());
  VersionTokens tokens;  // every record's, one after another
  std::vector<size_t> tokenCounts(mods.size());
  // The rename pass handled the jars in list order and a later jar took the name of an earlier
  // one, so a file holds the last record renamed to it: only that record takes part. One whose
  // jar was replaced is no longer in the folder and outdates nothing, else "10" replaced by
  // "1/0" would still outdate "2", and "1/0" outdated by "2" would take the last jar of the mod.
  std::unordered_map<std::string_view, FileRecords> byFile;
  byFile.reserve(mods.size());
  for (size_t i = 0; i < mods.size(); ++i) {
    candidates[i].mod = &mods[i];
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
    const KeptMod& mod = mods[i];
    // A version kept as its digest cannot be ordered: it stays alone of its mod, and is never
    // outdated nor outdates another.
    if (!isWholeText(mod.version)) {
      candidates[i].firstOfMod = i;
      continue;
    }
    tokenCounts[i] = appendVersionTokens(mod.version, tokens);
    const size_t runs = dashRuns(std::span<const VersionToken>(tokens).last(tokenCounts[i]));
    auto [last, first] = lastOfMod.try_emplace(ModIdentity{mod.name, mod.id, runs}, i);
    if (first) {
      candidates[i].firstOfMod = i;
    } else {
      candidates[i].firstOfMod = candidates[last->second].firstOfMod;
      candidates[last->second].nextOfMod = i;
      last->second = i;
    }
  }
  const std::span<const VersionToken> all(tokens);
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
           VersionOrder::before);
    assert(candidates[i].file != candidates[later].file);
    deleteAt[candidates[i].sameFile->first] = true;
  }
  std::vector<std::string> outdated;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (deleteAt[i]) outdated.emplace_back(candidates[i].file);
  }
  return outdated;
}
