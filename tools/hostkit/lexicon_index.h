// The knowledge base's lexicon text ("lexdb.txt") read back beside the loaded lexeme
// database: which line, and which word or phrase as the lexicon writes it, each term and
// phrase record came from. Tools that name the words a page matched use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/kb/lexeme_stats.h"
#include "engine/kb/words_db.h"

namespace ap {
class PackedFile;
}

namespace pelmix::hostkit {

class LexiconIndex {
 public:
  using LexemeDB = lex::WordsDB<char, lex::LexemeStats>;

  // Reads the lexicon entry of `container`; throws when it cannot be read.
  static std::string ReadLexicon(ap::PackedFile& container);

  // Fails (false, `error` set) when `text` and the loaded database `db` do not agree.
  bool Build(const std::string& text, const LexemeDB& db, std::string* error);

  // 1-based line numbers of the lexicon text; 0 when unknown.
  std::size_t TermLine(std::uint32_t term) const;
  std::size_t PhraseLine(std::size_t index) const;
  // The index of `phrase` in `db`'s phrase table, or npos when it is not one of them.
  static std::size_t PhraseIndex(const LexemeDB& db, const LexemeDB::Phrase& phrase);
  // The word or phrase a line writes, as the lexicon writes it ("log(1)in(3)password"); empty
  // for an unknown line.
  std::string_view LineText(std::size_t line) const;

 private:
  std::map<std::uint32_t, std::size_t> terms_;
  std::vector<std::size_t> phraseLines_;
  std::vector<std::string> lineTexts_;  // by line number - 1; empty for lines without a word
};

}  // namespace pelmix::hostkit
