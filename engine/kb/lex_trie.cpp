/*
 * Builds and searches the lexeme trie declared in the header. Insert walks a word with Child and
 * calls AddChild for each missing byte. AddChild keeps a parent's children sorted in their run,
 * moving the run through AllocateRun and the free lists when it is full. It then refreshes the
 * parent's mode, its 16-byte copy of child characters, and the root table or the parent's wide
 * row, so Child answers correctly after every insertion. BuildPairs fills the two-byte table once
 * insertions are done, and any later Insert empties it again.
 */
#include "engine/kb/lex_trie.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace lex {

template <class Ch, class Stats>
Character<Ch, Stats>::Character() {
  std::fill(std::begin(free_runs_), std::end(free_runs_), kNoNode);
  std::fill(std::begin(root_), std::end(root_), kNoNode);
  // Every pair slot starts unanswered, including the last row and column, which BuildPairs never
  // writes.
  pairs_.fill(kUnpaired);
  // Slot 0 is the root and slots 1 to 128 are its first run of children; this run is placed here
  // rather than taken from AllocateRun.
  nodes_.resize(1 + kRootRoom);
  ResizeCharacters();
  nodes_[kRoot].first = 1;
}

template <class Ch, class Stats>
std::size_t Character<Ch, Stats>::Room(NodeId node) const {
  const std::size_t count = nodes_[node].count;
  // Example: 5 children give room 8 and 8 children give 8, so the ninth child forces a move to a
  // run of 16. The root reports at least 128 because its first run has that size.
  const std::size_t room = count == 0 ? 0 : std::bit_ceil(count);
  return node == kRoot ? std::max(room, kRootRoom) : room;
}

template <class Ch, class Stats>
std::uint32_t Character<Ch, Stats>::AllocateRun(std::size_t room) {
  // Room is always a power of two, so its trailing zeros name the free list: a run of 16 uses list
  // 4.
  const int size_class = std::countr_zero(room);
  if (free_runs_[size_class] != kNoNode) {
    const std::uint32_t run = free_runs_[size_class];
    // Free runs are linked through their first slot's `first` field; popping takes the head, and
    // its successor becomes the new head.
    free_runs_[size_class] = nodes_[run].first;
    return run;
  }
  // Checked before growing, so a refusal leaves the table as it was.
  if (nodes_.size() + room > kMaxTrieNodes) throw std::length_error("vector<T> too long");
  const auto run = static_cast<std::uint32_t>(nodes_.size());
  nodes_.resize(nodes_.size() + room);
  // characters_ grows with the table and keeps its 16 bytes of padding past the new last slot.
  ResizeCharacters();
  return run;
}

template <class Ch, class Stats>
void Character<Ch, Stats>::UpdateMode(NodeId id) {
  Node& node = nodes_[id];
  Mode mode;
  if (node.count == 0) {
    mode = kLeaf;
  } else if (node.count == 1) {
    mode = kSingle;
  } else if (nodes_[node.first + node.count - 1].character - nodes_[node.first].character ==
             node.count - 1) {
    // Children are sorted and distinct, so when the last character minus the first equals count
    // minus one they are contiguous: 'a','b','c' give 'c'-'a' = 2 = 3-1, and the lookup can index
    // by character.
    mode = kRun;
  } else if (node.count <= kFewChildren) {
    mode = kFew;
  } else {
    mode = kMany;
  }
  // Only the low byte is replaced, so a term id already stored above it survives.
  node.value = (node.value & ~0xFFu) | mode;
}

template <class Ch, class Stats>
typename Character<Ch, Stats>::NodeId Character<Ch, Stats>::AddChild(NodeId parent,
                                                                     std::uint8_t c) {
  // Insert calls this only after Child found no child for `c`, so the byte is absent and the scan
  // below finds the first larger character.
  const std::size_t count = nodes_[parent].count;
  const std::size_t room = Room(parent);
  std::uint32_t first = nodes_[parent].first;
  // Children stay sorted by character.
  std::size_t position = 0;
  while (position < count && nodes_[first + position].character < c) ++position;

  // The run is full: the children are copied to a run twice the size, leaving a gap at `position`.
  // The root's first move goes from 128 to 256 slots.
  if (count == room) {
    const std::size_t new_room = room == 0 ? 1 : room * 2;
    const std::uint32_t run = AllocateRun(new_room);  // may move the table
    // Pointers are taken only after AllocateRun, because growing the table can reallocate both
    // vectors.
    Node* nodes = nodes_.data();
    std::memcpy(nodes + run, nodes + first, position * sizeof(Node));
    std::memcpy(nodes + run + position + 1, nodes + first + position,
                (count - position) * sizeof(Node));
    std::uint8_t* characters = characters_.data();
    std::memcpy(characters + run, characters + first, position);
    std::memcpy(characters + run + position + 1, characters + first + position, count - position);
    // A room of 0 means no run existed. Otherwise the old run is pushed on its size's free list,
    // with its first slot's `first` reused as the link. Moved children keep their own `first`, so
    // grandchildren stay where they were, but the moved children's ids change.
    if (room != 0) {
      nodes[first].first = free_runs_[std::countr_zero(room)];
      free_runs_[std::countr_zero(room)] = first;
    }
    first = run;
    nodes_[parent].first = run;
  } else {
    // There is room left: the children from `position` on shift one slot to open the gap; memmove
    // is used because the ranges overlap.
    Node* nodes = nodes_.data();
    std::memmove(nodes + first + position + 1, nodes + first + position,
                 (count - position) * sizeof(Node));
    std::memmove(characters_.data() + first + position + 1, characters_.data() + first + position,
                 count - position);
  }
  Node& child = nodes_[first + position];
  // The slot may hold a stale node, so it is reset before its character is set.
  child = Node{};
  child.character = c;
  characters_[first + position] = c;
  ++nodes_[parent].count;
  UpdateMode(parent);
  UpdateChildren(parent);
  // Inserting into the root's run shifts every later child's id, so the whole root table is
  // rebuilt. Other nodes get a wide row only past 16 children, where the node's own 16-byte copy
  // no longer covers them all.
  if (parent == kRoot) {
    UpdateRootTable();
  } else if (nodes_[parent].count > 16) {
    UpdateRow(parent);
  }
  return static_cast<NodeId>(first + position);
}

template <class Ch, class Stats>
std::uint32_t Character<Ch, Stats>::Insert(std::string_view word, TermAllocator& allocator,
                                           const Stats& stats) {
  if (word.empty()) return 0;
  if (pairsBuilt_) {
    // Ids move as the trie grows: the table answers again once rebuilt.
    pairs_.fill(kUnpaired);
    pairsBuilt_ = false;
  }
  NodeId node = kRoot;
  for (const char c : word) {
    NodeId next = Child(node, static_cast<Ch>(c));
    if (next == kNoNode) next = AddChild(node, static_cast<std::uint8_t>(c));
    node = next;
  }
  // A word already present keeps its term; only its stats are replaced by this call.
  std::uint32_t term = Term(node);
  if (term == 0) {
    term = allocator.NewTerm();
    // The term goes above the mode byte, which is kept.
    nodes_[node].value = (term << 8) | (nodes_[node].value & 0xFF);
  }
  allocator.SetStats(term, stats);
  return term;
}

template <class Ch, class Stats>
typename Character<Ch, Stats>::NodeId Character<Ch, Stats>::Find(std::string_view word) const {
  // An empty word returns the root; a missing byte stops the walk at kNoNode.
  NodeId node = kRoot;
  for (const char c : word) {
    node = Child(node, static_cast<Ch>(c));
    if (node == kNoNode) break;
  }
  return node;
}

template <class Ch, class Stats>
typename Character<Ch, Stats>::NodeId Character<Ch, Stats>::WideChildOf(const Node& node,
                                                                        std::uint8_t byte) const {
#if defined(__SSE2__)
  if (node.count <= kWideChildren) {
    // A wider node (the second letter of most words) in up to four such compares: its room
    // is a power of two, so whole 16-byte blocks stay inside it.
    const auto* slots = characters_.data() + node.first;
    const __m128i needle = _mm_set1_epi8(static_cast<char>(byte));
    std::uint64_t hits = 0;
    for (unsigned block = 0; block * 16 < node.count; ++block) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + 16 * block));
      hits |= static_cast<std::uint64_t>(
                  static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle))))
              << (16 * block);
    }
    // Bytes past count are stale and must not match. Example: 20 children load two blocks (32
    // bits), masked to the low 20. At 64 the shift would equal the full width, so all bits are
    // kept.
    if (node.count < 64) hits &= (std::uint64_t{1} << node.count) - 1;
    // The lowest set bit is the child's offset within its run.
    return hits != 0 ? node.first + static_cast<NodeId>(__builtin_ctzll(hits)) : kNoNode;
  }
#endif
  const Node* children = nodes_.data() + node.first;
  switch (static_cast<Mode>(node.value & 0xFF)) {
    case kLeaf:
      return kNoNode;
    case kSingle:
      return children[0].character == byte ? node.first : kNoNode;
    case kRun: {
      // A byte below the first character wraps to a large unsigned value, so one comparison
      // rejects both sides: with children 'c'..'f', byte 'a' gives a huge index.
      const unsigned index = static_cast<unsigned>(byte) - children[0].character;
      return index < node.count ? node.first + index : kNoNode;
    }
    case kFew:
      for (std::uint32_t i = 0; i < node.count; ++i) {
        if (children[i].character == byte) return node.first + i;
      }
      return kNoNode;
    case kMany: {
      // Binary search for the first child not below the byte in the sorted run.
      std::uint32_t lo = 0, hi = node.count;
      while (lo < hi) {
        const std::uint32_t mid = (lo + hi) / 2;
        if (children[mid].character < byte) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      return lo < node.count && children[lo].character == byte ? node.first + lo : kNoNode;
    }
  }
  return kNoNode;
}

template <class Ch, class Stats>
void Character<Ch, Stats>::UpdateRow(NodeId id) {
  Node& node = nodes_[id];
  if (node.count > 255) {
    node.row = 0;  // indices no longer fit a byte; its row stays unused
    return;
  }
  if (node.row == 0) {
    // Row 0 is never handed out, so the first request makes room for it and for row 1. Example:
    // with no rows, rows is 0, the size goes to 256 then 512, and the node gets row 1; the next
    // node finds 512 / 256 - 1 = 1 and gets row 2.
    const std::size_t rows = wideRows_.empty() ? 0 : wideRows_.size() / 256 - 1;
    // Once all 255 rows are taken the node keeps row 0, and ChildOf falls back to WideChildOf.
    if (rows >= kMaxWideRows) return;
    if (wideRows_.empty()) wideRows_.resize(256);
    node.row = static_cast<std::uint8_t>(rows + 1);
    wideRows_.resize(wideRows_.size() + 256);
  }
  std::uint8_t* row = wideRows_.data() + std::size_t{node.row} * 256;
  // The whole row is rewritten because a new child shifts the indices of those after it.
  std::fill(row, row + 256, std::uint8_t{0});
  for (std::uint32_t i = 0; i < node.count; ++i)
    row[nodes_[node.first + i].character] = static_cast<std::uint8_t>(i + 1);
}

template <class Ch, class Stats>
void Character<Ch, Stats>::BuildPairs() {
  // Inverts kPairIndex: letters[i] is the byte with place i, so '0' is at 0, '@' at 10 and 'a' at
  // 11.
  std::uint8_t letters[kPairLetters];
  for (unsigned c = 0; c < 256; ++c)
    if (kPairIndex[c] < kPairLetters) letters[kPairIndex[c]] = static_cast<std::uint8_t>(c);
  for (std::size_t i = 0; i < kPairLetters; ++i) {
    const NodeId first = Child(kRoot, static_cast<Ch>(letters[i]));
    for (std::size_t j = 0; j < kPairLetters; ++j) {
      // The row stride is kPairLetters + 1, which leaves the last column for outside bytes. A
      // missing first step fills the row with kNoNode, a definite no rather than kUnpaired.
      pairs_[i * (kPairLetters + 1) + j] =
          first == kNoNode ? kNoNode : Child(first, static_cast<Ch>(letters[j]));
    }
  }
  pairsBuilt_ = true;
}

template <class Ch, class Stats>
void Character<Ch, Stats>::UpdateChildren(NodeId id) {
  Node& node = nodes_[id];
  // Wide nodes copy only their first 16; ChildOf does not read this copy for them.
  const std::size_t n = std::min<std::size_t>(node.count, sizeof node.children);
  std::memcpy(node.children, characters_.data() + node.first, n);
  std::fill(node.children + n, std::end(node.children), std::uint8_t{0});
}

template <class Ch, class Stats>
void Character<Ch, Stats>::UpdateRootTable() {
  // Bytes with no child keep kNoNode.
  std::fill(std::begin(root_), std::end(root_), kNoNode);
  const Node& root = nodes_[kRoot];
  for (std::uint32_t i = 0; i < root.count; ++i)
    root_[nodes_[root.first + i].character] = root.first + i;
}

// Explicit instantiation: the member definitions here exist only for this set of arguments, which
// other files link against.
template class Character<char, LexemeStats>;

}  // namespace lex
