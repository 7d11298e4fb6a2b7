// The lexeme trie's fast paths against a set of words: the root table, the inline step, the
// pair table and nodes of every width.
#include "engine/kb/lex_trie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/kb/lexeme_stats.h"
#include "tests/support/features_test_support.h"

namespace {

using features_test::LexemeDB;

// Term ids for the trie's tests: numbered in order, statistics dropped.
struct NumberingTerms final : lex::Character<char, lex::LexemeStats>::TermAllocator {
  std::uint32_t next = 1;
  std::uint32_t NewTerm() override { return next++; }
  void SetStats(std::uint32_t, const lex::LexemeStats&) override {}
};

// Words of a few letters from a small alphabet (ASCII and UTF-8 lead and continuation
// bytes), so that prefixes are shared and the root gains children in random order; then from
// a wide one, so that nodes have more children than one 16-byte look-up covers, in runs with
// and without gaps; then from a wider one, past what the 16-byte look-ups cover at all.
TEST(LexemeTrie, RootTableAndInlineStepAgreeWithTheInsertedWords) {
  std::mt19937 rng(99);
  const std::string small = "abcz09_\xc3\xd0\x9f\xbf\xe5\x01\x7f\xff";
  const std::string wide = "abcdefghijklmnopqrstuvwxyz0123456789-_.~\x80\xff";
  std::string wider;
  for (int c = 0x21; c < 0x7f; ++c) wider += static_cast<char>(c);
  wider += "\x80\x9f\xc3\xff";
  for (int round = 0; round < 50; ++round) {
    const std::string& alphabet = round < 20 ? small : round < 40 ? wide : wider;
    lex::Character<char, lex::LexemeStats> trie;
    NumberingTerms terms;
    std::map<std::string, std::uint32_t> words;
    std::set<std::string> prefixes;
    const int count = round < 40 ? 1 + static_cast<int>(rng() % (round < 20 ? 600 : 3000))
                                 : 20000 + static_cast<int>(rng() % 10000);
    for (int i = 0; i < count; ++i) {
      std::string word;
      const std::size_t length = 1 + rng() % 5;
      for (std::size_t k = 0; k < length; ++k) word += alphabet[rng() % alphabet.size()];
      const std::uint32_t term = trie.Insert(word, terms, lex::LexemeStats{});
      words.emplace(word, term);
      for (std::size_t k = 1; k <= word.size(); ++k) prefixes.insert(word.substr(0, k));
    }
    for (int probe = 0; probe < 3000; ++probe) {
      std::string word;
      const std::size_t length = 1 + rng() % 6;
      for (std::size_t k = 0; k < length; ++k) word += alphabet[rng() % alphabet.size()];
      auto node = trie.kRoot;
      for (const char c : word) {
        node = trie.Child(node, c);
        if (node == trie.kNoNode) break;
      }
      ASSERT_EQ(node != trie.kNoNode, prefixes.count(word) == 1) << round << " " << word;
      const auto found = words.find(word);
      if (node != trie.kNoNode) {
        ASSERT_EQ(trie.Term(node), found == words.end() ? 0u : found->second) << word;
      }
    }
    for (unsigned c = 0; c < 256; ++c) {
      const std::string one(1, static_cast<char>(c));
      EXPECT_EQ(trie.Child(trie.kRoot, static_cast<char>(c)) != trie.kNoNode,
                prefixes.count(one) == 1);
    }
  }
}

// The pair table answers for every two bytes what two steps from the root answer, kUnpaired
// outside the ASCII word alphabet and before it is built; an insertion empties it until it
// is built again, and the rebuilt table sees the new word.
TEST(LexemeTrie, PairTableIsTwoStepsFromTheRoot) {
  using Trie = lex::Character<char, lex::LexemeStats>;
  NumberingTerms terms;
  const std::string alphabet = "0123456789@abcdefghijklmnopqrstuvwxyz";
  ASSERT_EQ(alphabet.size(), Trie::kPairLetters);
  Trie trie;
  std::mt19937 rng(3);
  // Words of the alphabet and of other bytes, so that roots and second nodes are shared
  // with words the table does not cover, and runs move as they grow.
  const std::string others = "AZ-_\x80\xc3\xff";
  for (int i = 0; i < 4000; ++i) {
    std::string word;
    const std::size_t length = 1 + rng() % 4;
    for (std::size_t k = 0; k < length; ++k)
      word += rng() % 8 == 0 ? others[rng() % others.size()] : alphabet[rng() % 20];
    trie.Insert(word, terms, lex::LexemeStats{});
  }
  const auto pairsAgree = [&trie] {
    for (unsigned a = 0; a < 256; ++a) {
      for (unsigned b = 0; b < 256; ++b) {
        const auto byte = [](unsigned c) { return static_cast<std::uint8_t>(c); };
        const bool inAlphabet = ((a >= '0' && a <= '9') || a == '@' || (a >= 'a' && a <= 'z')) &&
                                ((b >= '0' && b <= '9') || b == '@' || (b >= 'a' && b <= 'z'));
        const auto pair = trie.Pair(byte(a), byte(b));
        if (!inAlphabet) {
          if (pair != Trie::kUnpaired) return false;
          continue;
        }
        const auto first = trie.Child(Trie::kRoot, static_cast<char>(a));
        const auto two =
            first == Trie::kNoNode ? Trie::kNoNode : trie.Child(first, static_cast<char>(b));
        if (pair != two) return false;
      }
    }
    return true;
  };
  EXPECT_EQ(trie.Pair('a', 'b'), Trie::kUnpaired);  // not built yet
  trie.BuildPairs();
  EXPECT_TRUE(pairsAgree());
  EXPECT_EQ(trie.Pair('z', 'z'), Trie::kNoNode);  // letters past the twentieth: no word
  trie.Insert("zz", terms, lex::LexemeStats{});
  EXPECT_EQ(trie.Pair('a', 'b'), Trie::kUnpaired);
  trie.BuildPairs();
  EXPECT_TRUE(pairsAgree());
  EXPECT_NE(trie.Pair('z', 'z'), Trie::kNoNode);
}

// A node that grows child by child to every byte value, asked about every byte after each
// new child (one look-up, sixteen-byte compares, a row of indices, then a binary search);
// and more nodes past sixteen children than get rows.
TEST(LexemeTrie, NodesAnswerAtEveryWidthAndBeyondTheRows) {
  using Trie = lex::Character<char, lex::LexemeStats>;
  NumberingTerms terms;
  Trie trie;
  std::vector<int> order(256);
  for (int c = 0; c < 256; ++c) order[c] = c;
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  std::set<int> added;
  for (const int c : order) {
    trie.Insert(std::string("a") + static_cast<char>(c), terms, lex::LexemeStats{});
    added.insert(c);
    const auto a = trie.Child(trie.kRoot, 'a');
    ASSERT_NE(a, trie.kNoNode);
    for (int probe = 0; probe < 256; ++probe) {
      const auto child = trie.Child(a, static_cast<char>(probe));
      ASSERT_EQ(child != trie.kNoNode, added.count(probe) == 1) << added.size() << " " << probe;
      if (child != trie.kNoNode) {
        ASSERT_EQ(trie.node(child).character, probe);
      }
    }
  }
  // 300 nodes of 17 to 40 children: the first kMaxWideRows get rows.
  std::map<std::string, std::uint32_t> words;
  std::mt19937 rng(11);
  for (int n = 0; n < 300; ++n) {
    const std::string prefix =
        std::string("b") + static_cast<char>(n % 256) + static_cast<char>(n / 256);
    const int children = 17 + static_cast<int>(rng() % 24);
    for (int k = 0; k < children; ++k) {
      const std::string word = prefix + static_cast<char>(rng() % 256);
      words[word] = trie.Insert(word, terms, lex::LexemeStats{});
    }
  }
  for (int n = 0; n < 300; ++n) {
    const std::string prefix =
        std::string("b") + static_cast<char>(n % 256) + static_cast<char>(n / 256);
    for (int c = 0; c < 256; ++c) {
      const std::string word = prefix + static_cast<char>(c);
      const auto node = trie.Find(word);
      const auto found = words.find(word);
      ASSERT_EQ(node != trie.kNoNode, found != words.end()) << n << " " << c;
      if (node != trie.kNoNode) {
        ASSERT_EQ(trie.Term(node), found->second);
      }
    }
  }
}

}  // namespace
