// The character trie of the lexeme database: from a normalised word, byte by byte, to its
// term id.
//
// Nodes are 32 bytes and live in one table, addressed by index, so the table can grow
// without a pointer to fix. A node's children lie side by side in the table, sorted by
// character; the run has room for a power of two of them (the root for at least 128) and
// moves to a larger run when full, the old run going to a free list for its size. Node ids
// are therefore stable only once loading is over, which is when readers take them. Every
// insertion keeps the node's look-up mode up to date, so the trie can be read at any time:
//   leaf      no children
//   single    one child
//   run       the children's characters are contiguous: index by character
//   few       up to kFewChildren children: linear scan
//   many      more: binary search
// Where SSE2 is there, a node of up to 16 children is looked up in one step whatever its
// mode: the node itself holds its children's characters, so one load of the node gives
// where its children lie and which is which, and a step of a word costs one load. Up to
// kMaxWideRows nodes of more children (the second letters of words) also have a row of 256
// bytes, one per character, that holds the child's index; the rest take a 16-byte load per
// 16 children up to kWideChildren, then a binary search. Once loading is over, a table by
// the first two bytes of a word (the ASCII word alphabet) gives the node two steps down from
// the root in one load.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/kb/lexeme_stats.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lex {

// Term ids have 24 bits; node values keep them above the 8-bit mode.
inline constexpr std::uint32_t kTermBits = 24;
// The trie refuses to grow beyond this many nodes (32 bytes each).
inline constexpr std::size_t kMaxTrieNodes = std::size_t{1} << 24;

template <class Ch, class Stats>
class Character {
 public:
  using NodeId = std::uint32_t;
  static constexpr NodeId kRoot = 0;
  static constexpr NodeId kNoNode = 0xFFFFFFFFu;
  static constexpr std::size_t kRootRoom = 128;
  static constexpr std::uint16_t kFewChildren = 9;
  // Nodes of up to this many children are looked up by 16-byte compares where SSE2 is there.
  static constexpr std::uint16_t kWideChildren = 64;
  // Nodes of more than 16 and fewer than 256 children that get a row of child indices, in
  // the order they grow past 16 (the root has its own table).
  static constexpr std::size_t kMaxWideRows = 255;

  enum Mode : std::uint8_t { kLeaf, kSingle, kRun, kFew, kMany };

  // Aligned so that the children's characters never straddle two cache lines.
  struct alignas(32) Node {
    std::uint32_t value = 0;     // term id << 8 | mode
    std::uint32_t first = 0;     // index of the first child
    std::uint16_t count = 0;     // children
    std::uint8_t character = 0;  // the byte that leads here from the parent
    std::uint8_t row = 0;        // its row of child indices, or 0 (see wideRows_)
    // The characters of the first 16 children, in their order; slots past `count` are 0.
    std::uint8_t children[16] = {};
  };
  static_assert(sizeof(Node) == 32);

  // Hands out term ids for new lexemes and stores their statistics.
  class TermAllocator {
   public:
    virtual std::uint32_t NewTerm() = 0;
    virtual void SetStats(std::uint32_t term, const Stats& stats) = 0;
    virtual ~TermAllocator() = default;
  };

  Character();

  // Makes the path of `word` and gives its end a term if it has none, then stores `stats`
  // for that term. Returns the term; an empty word (the root) gets none and returns 0.
  // Raises std::length_error "vector<T> too
  // long" past kMaxTrieNodes.
  std::uint32_t Insert(std::string_view word, TermAllocator& allocator, const Stats& stats);

  // The node reached by `word`, or kNoNode.
  NodeId Find(std::string_view word) const;
  // The child of `node` for `c`, or kNoNode. Inline: the word finder takes one step per
  // byte of text.
  NodeId Child(NodeId node, Ch c) const {
    const auto byte = static_cast<std::uint8_t>(c);
    if (node == kRoot) return root_[byte];
    return ChildOf(nodes_[node], byte);
  }
  // Most words start at the root with two bytes of the ASCII word alphabet (digits, '@' and
  // lower-case letters, as the normaliser hands them on): the node two steps down from the
  // root is then one load away, in a table that BuildPairs() fills once loading is over and
  // that any later insertion empties again. kUnpaired where the table does not answer (a
  // byte outside the alphabet, or no table): take the steps. Two steps that lead nowhere
  // give kNoNode.
  static constexpr NodeId kUnpaired = 0xFFFFFFFEu;
  static constexpr std::size_t kPairLetters = 37;
  NodeId Pair(std::uint8_t first, std::uint8_t second) const {
    return pairs_[std::size_t{kPairIndex[first]} * (kPairLetters + 1) + kPairIndex[second]];
  }
  void BuildPairs();
  // The term id of a node; 0 when no lexeme ends there.
  std::uint32_t Term(NodeId node) const { return nodes_[node].value >> 8; }
  Mode ModeOf(NodeId node) const { return static_cast<Mode>(nodes_[node].value & 0xFF); }
  const Node& node(NodeId id) const { return nodes_[id]; }

  // Table slots in use, nodes and free room alike.
  std::size_t node_count() const { return nodes_.size(); }
  void Reserve(std::size_t nodes) {
    nodes_.reserve(nodes);
    characters_.reserve(nodes + kCharacterPadding);
  }

 private:
  static constexpr int kSizeClasses = 9;  // runs of 1, 2, 4 ... 256 nodes

  NodeId AddChild(NodeId parent, std::uint8_t c);
  std::uint32_t AllocateRun(std::size_t room);
  std::size_t Room(NodeId node) const;
  void UpdateMode(NodeId node);
  void UpdateRootTable();

  NodeId ChildOf(const Node& node, std::uint8_t byte) const {
#if defined(__SSE2__)
    if (node.count <= 16) {
      const __m128i slots = _mm_loadu_si128(reinterpret_cast<const __m128i*>(node.children));
      const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(
                                _mm_cmpeq_epi8(slots, _mm_set1_epi8(static_cast<char>(byte))))) &
                            ((1u << node.count) - 1);
      return hits != 0 ? node.first + static_cast<NodeId>(__builtin_ctz(hits)) : kNoNode;
    }
#endif
    if (node.row != 0) {
      const std::uint8_t k = wideRows_[std::size_t{node.row} * 256 + byte];
      return k != 0 ? node.first + k - 1 : kNoNode;
    }
    return WideChildOf(node, byte);
  }
  // Gives a node of more than 16 children a row, or refills its row after a new child.
  void UpdateRow(NodeId id);
  // Copies the characters of a node's first 16 children into the node.
  void UpdateChildren(NodeId id);
  // The rest of ChildOf, out of line: nodes of more children than one load covers, and every
  // node where there is no SSE2.
  NodeId WideChildOf(const Node& node, std::uint8_t byte) const;

  // Keeps characters_ as long as the node table and the padding a 16-byte load past its last
  // slot reads.
  void ResizeCharacters() { characters_.resize(nodes_.size() + kCharacterPadding); }
  static constexpr std::size_t kCharacterPadding = 16;

  std::vector<Node> nodes_;
  // Every slot's `character`, side by side: a wide node's children's characters in blocks
  // of 16, and the source of each node's own copy of its first 16. Slots that are free or
  // beyond a node's count hold stale bytes, which the count masks.
  std::vector<std::uint8_t> characters_;
  // The root's children by byte: every word starts there. Rebuilt whenever the root gains
  // a child (its children's ids shift then).
  NodeId root_[256];
  // Rows of 256 child indices plus one (0: no child), row 0 unused: a wide node's child is
  // one load away.
  std::vector<std::uint8_t> wideRows_;
  // A byte's place in the pair alphabet, or kPairLetters outside it.
  static constexpr auto kPairIndex = [] {
    std::array<std::uint8_t, 256> index{};
    index.fill(static_cast<std::uint8_t>(kPairLetters));
    std::uint8_t next = 0;
    for (unsigned c = '0'; c <= '9'; ++c) index[c] = next++;
    index['@'] = next++;
    for (unsigned c = 'a'; c <= 'z'; ++c) index[c] = next++;
    return index;
  }();
  static_assert(kPairIndex['z'] + 1 == kPairLetters);
  // By the pair alphabet's places of a word's first two bytes: the node they lead to; the
  // last row and column, for bytes outside the alphabet, stay kUnpaired.
  std::array<NodeId, (kPairLetters + 1) * (kPairLetters + 1)> pairs_;
  bool pairsBuilt_ = false;
  std::uint32_t free_runs_[kSizeClasses];  // heads of the free lists, linked through `first`
};

}  // namespace lex
