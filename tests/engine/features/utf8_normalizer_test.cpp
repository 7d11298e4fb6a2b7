// The normaliser's ASCII fast path against its per-byte reader: the same bytes and word
// ends under any chunking, and the word finder's runs against feeding byte by byte.
#include "engine/features/utf8_normalizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/features/word_finder.h"
#include "engine/kb/case_fold.h"
#include "tests/support/features_test_support.h"

namespace {

using features_test::LexemeDB;

// A finder that writes down every byte it is fed and every word end.
struct Recorder {
  std::string out;
  void feed(unsigned char c) { out.push_back(static_cast<char>(c)); }
  void wordEnd() { out += "|"; }
};

// Text made of what ends or extends the ASCII path: letters of both cases, digits,
// delimiters, references whole, cut and unknown, UTF-8 sequences whole, cut short and
// stray, folded and punctuation code points, CJK and bytes no sequence starts with.
std::string HostileText(std::mt19937& rng, std::size_t pieces) {
  static const std::vector<std::string> kPieces = {"a",
                                                   "Z",
                                                   "q",
                                                   "7",
                                                   " ",
                                                   ".",
                                                   "-",
                                                   "'",
                                                   "\n",
                                                   "\t",
                                                   "&",
                                                   ";",
                                                   "#",
                                                   "&amp;",
                                                   "&AMP;",
                                                   "&lt",
                                                   "&#65;",
                                                   "&#x4a;",
                                                   "&#xZZ;",
                                                   "&nosuchname;",
                                                   "&verylongreferencename;",
                                                   "&#",
                                                   "\xd0\x9f",
                                                   "\xd0",
                                                   "\xd0\xbf\xd0\xb0",
                                                   "\xc3\x9f",
                                                   "\xc3\x89",
                                                   "\xe2\x80\x94",
                                                   "\xe5\xaf\x86",
                                                   "\xe5\xaf",
                                                   "\x80",
                                                   "\xbf",
                                                   "\xf8",
                                                   "\xff",
                                                   "\xf0\x9f\x98\x80",
                                                   "\xf0\x9f",
                                                   "\xc2\xa0",
                                                   "PayPal",
                                                   "VERIFY",
                                                   "account",
                                                   "\x7f",
                                                   std::string(1, '\0')};
  std::string text;
  for (std::size_t i = 0; i < pieces; ++i) text += kPieces[rng() % kPieces.size()];
  return text;
}

// Where a text is cut into chunks (each 1 to maxCut bytes) and after which chunks a word is
// broken off (one in breakOneIn).
struct CutPlan {
  std::vector<std::size_t> cuts;
  std::vector<bool> breaks;
};

CutPlan RandomCuts(std::mt19937& rng, std::size_t size, std::size_t maxCut, unsigned breakOneIn) {
  CutPlan plan;
  for (std::size_t i = 0; i < size;) {
    const std::size_t n = std::min<std::size_t>(1 + rng() % maxCut, size - i);
    plan.cuts.push_back(n);
    plan.breaks.push_back(rng() % breakOneIn == 0);
    i += n;
  }
  return plan;
}

// Feeds `text` to the normaliser as the plan cuts it, through its per-byte reader or not.
template <typename Normalizer>
void FeedCut(Normalizer& n, const std::string& text, const CutPlan& plan, bool perByte) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < plan.cuts.size(); ++k) {
    if (perByte) {
      n.textByteByByte(text.data() + at, plan.cuts[k]);
    } else {
      n.text(text.data() + at, plan.cuts[k]);
    }
    if (plan.breaks[k]) n.wordEnd();
    at += plan.cuts[k];
  }
}

TEST(NormalizerFastPath, AgreesWithThePerByteReaderInAnyChunking) {
  std::mt19937 rng(20261207);
  for (int round = 0; round < 400; ++round) {
    const std::string text = HostileText(rng, 1 + rng() % 200);

    Recorder reference;
    lex::UTF8Normalizer<Recorder> slow(reference);
    for (const char c : text) slow.textByteByByte(&c, 1);
    slow.wordEnd();

    Recorder fast;
    lex::UTF8Normalizer<Recorder> normalizer(fast);
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t n = std::min<std::size_t>(1 + rng() % 17, text.size() - i);
      normalizer.text(text.data() + i, n);
      i += n;
    }
    normalizer.wordEnd();
    ASSERT_EQ(fast.out, reference.out) << "round " << round;

    Recorder whole;
    lex::UTF8Normalizer<Recorder> once(whole);
    once.text(text.data(), text.size());
    once.wordEnd();
    ASSERT_EQ(whole.out, reference.out) << "round " << round;
  }
}

TEST(NormalizerFastPath, BreaksBetweenChunksLandWhereThePerByteReaderPutsThem) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const std::string text = HostileText(rng, 1 + rng() % 120);
    const CutPlan plan = RandomCuts(rng, text.size(), 13, 5);
    const auto run = [&](bool perByte) {
      Recorder out;
      lex::UTF8Normalizer<Recorder> n(out);
      FeedCut(n, text, plan, perByte);
      n.wordEnd();
      return out.out;
    };
    ASSERT_EQ(run(false), run(true)) << "round " << round;
  }
}

TEST(NormalizerFastPath, PlainAsciiIsLowerCasedAndCutAtDelimiters) {
  Recorder out;
  lex::UTF8Normalizer<Recorder> n(out);
  const std::string text = "Hello, WORLD-wide_web 42!";
  n.text(text.data(), text.size());
  n.wordEnd();
  EXPECT_EQ(out.out, "hello||world|wide|web|42||");  // every end is passed on
}

// What a word finder tells its handler, written down in order.
struct FinderLog {
  std::string out;
  void word() { out += "w "; }
  void lexeme(const lex::LexemeStats& s) {
    out += "L" + std::to_string(s.first_value) + "/" + std::to_string(s.second_value) + " ";
  }
  void phrase(const LexemeDB::Phrase& p, std::uint16_t items) {
    out += "P" + std::to_string(p.stats.first_value) + "x" + std::to_string(items) + " ";
  }
};

// The normaliser hands a lexeme word finder whole runs of ASCII word bytes (feedRun): the
// finder's handler hears the same words, lexemes and phrases as when every byte goes
// through the per-byte reader and feed(), whatever the chunking and the block breaks. The
// text mixes lexemes, their prefixes and extensions, words that leave the trie at once or
// late, long words, and the hostile pieces of the test above.
TEST(NormalizerFastPath, FinderRunsAgreeWithFeedingByteByByte) {
  const LexemeDB db = features_test::Lexemes(std::string(features_test::kDefaultLexemes) +
                                             "stra\xc3\x9f"
                                             "e 13 0 0\n"
                                             "a1 5 0 0\n"
                                             "x 3 0 0\n");
  static const std::vector<std::string> kWords = {
      "verify", "Account", "ACCOUNT", "accoun",  "accounts", "sign", "in",
      "In",     "PayPal",  "paypa",   "paypall", "password", "pass", "login",
      "LOGIN",  "a1",      "A",       "a",       "x",        "xx",   "zzzzzzzzzzzzzzzzzzzzzzzz",
      "qwerty", "secure",  "urgent",  "9"};
  std::mt19937 rng(4242);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t pieces = 1 + rng() % 150;
    for (std::size_t i = 0; i < pieces; ++i) {
      const unsigned pick = rng() % 10;
      if (pick < 5) {
        text += kWords[rng() % kWords.size()];
      } else if (pick < 8) {
        static const std::vector<std::string> kGaps = {" ",
                                                       ",",
                                                       ".",
                                                       "\n",
                                                       "-",
                                                       "\n        ",
                                                       "\t\t\t\t\t\t\t\t\t",
                                                       "  \r\n  ",
                                                       std::string(17, ' '),
                                                       std::string("\x01\x1f\x20\x00 ", 5)};
        text += kGaps[rng() % kGaps.size()];
      } else {
        text += HostileText(rng, 1);
      }
    }
    const CutPlan plan = RandomCuts(rng, text.size(), 23, 6);
    const auto run = [&](int how) {
      FinderLog log;
      lex::WordsFinder<LexemeDB, FinderLog> finder(db, log);
      lex::UTF8Normalizer<lex::WordsFinder<LexemeDB, FinderLog>> n(finder);
      if (how == 2) {
        n.text(text.data(), text.size());
      } else {
        FeedCut(n, text, plan, how == 0);
      }
      n.wordEnd();
      return log.out;
    };
    const std::string reference = run(0);
    ASSERT_EQ(run(1), reference) << "round " << round;
    // Unbroken, the per-byte reader gives what the whole text does at once.
    FinderLog log;
    lex::WordsFinder<LexemeDB, FinderLog> finder(db, log);
    lex::UTF8Normalizer<lex::WordsFinder<LexemeDB, FinderLog>> n(finder);
    n.textByteByByte(text.data(), text.size());
    n.wordEnd();
    ASSERT_EQ(run(2), log.out) << "round " << round;
  }
  // The log is not empty by accident: lexemes and a phrase are heard.
  FinderLog log;
  lex::WordsFinder<LexemeDB, FinderLog> finder(db, log);
  lex::UTF8Normalizer<lex::WordsFinder<LexemeDB, FinderLog>> n(finder);
  const std::string text = "Please VERIFY your PayPal account, zzzz paypall";
  n.text(text.data(), text.size());
  n.wordEnd();
  EXPECT_EQ(log.out, "w w L0/0 w w L50/101 w L10/0 w w ");
}

// Every byte value inside a long word that has left the trie, and inside a long run of
// blanks, at every place of a sixteen-byte step: the words heard are the per-byte reader's.
TEST(NormalizerFastPath, EveryByteInLongRunsAsThePerByteReaderReadsIt) {
  const LexemeDB db = features_test::Lexemes(std::string(features_test::kDefaultLexemes));
  const auto words = [&db](const std::string& text, bool perByte) {
    FinderLog log;
    lex::WordsFinder<LexemeDB, FinderLog> finder(db, log);
    lex::UTF8Normalizer<lex::WordsFinder<LexemeDB, FinderLog>> n(finder);
    if (perByte) {
      n.textByteByByte(text.data(), text.size());
    } else {
      n.text(text.data(), text.size());
    }
    n.wordEnd();
    return log.out;
  };
  for (unsigned c = 0; c < 256; ++c) {
    for (std::size_t at = 0; at < 17; ++at) {
      const char b = static_cast<char>(c);
      const std::string inWord = "Zq" + std::string(at, 'x') + b + std::string(20, 'Y') + " ok";
      ASSERT_EQ(words(inWord, false), words(inWord, true)) << c << " " << at;
      const std::string inBlanks =
          "ok" + std::string(at + 1, ' ') + b + std::string(20, ' ') + "ok";
      ASSERT_EQ(words(inBlanks, false), words(inBlanks, true)) << c << " " << at;
    }
  }
}

}  // namespace
