/*
 * Pairs each term and phrase record of a loaded lexeme database with the line of lexicon text it
 * came from, and keeps each line's leading word for display. Build reads the text line by line.
 * Leading lines whose word contains '(' are phrases, and every later line is looked up as a term.
 * The phrase lines are then sorted and matched in order against the database's phrase table. The
 * lookups TermLine, PhraseLine and LineText all use 1-based line numbers, with 0 meaning unknown,
 * and are valid only after Build succeeds.
 */
#include "tools/hostkit/lexicon_index.h"

#include <algorithm>
#include <sstream>

#include "engine/kb/case_fold.h"
#include "engine/kb/packed_file.h"

namespace pelmix::hostkit {

// Concatenates the lexicon entry in 64 KiB reads until a read returns zero or a negative count. If
// the entry does not open, the result is an empty string.
std::string LexiconIndex::ReadLexicon(ap::PackedFile& container) {
  std::string lexicon;
  const auto entry = container.open(lex::kLexdbEntry);
  char buffer[64 * 1024];
  while (entry) {
    const std::int64_t got = entry->file_read(buffer, sizeof buffer);
    if (got <= 0) break;
    lexicon.append(buffer, static_cast<std::size_t>(got));
  }
  return lexicon;
}

bool LexiconIndex::Build(const std::string& text, const LexemeDB& db, std::string* error) {
  std::istringstream in(text);
  std::string raw;
  std::vector<std::pair<std::string, std::size_t>> phrases;  // normalised text, line
  std::size_t number = 0;
  bool inPhrases = true;
  while (std::getline(in, raw)) {
    ++number;
    // A slot is added for every line, including the header comment and lines that are then
    // skipped, so lineTexts_ stays indexed by line number minus one.
    lineTexts_.emplace_back();
    const std::string line = lex::NormalizeLine(raw);
    if (number == 1 && !line.empty() && line[0] == '#') continue;
    // An empty or indented line ends the word list, and nothing after it is indexed.
    if (line.empty() || line[0] == ' ' || line[0] == '\t') break;
    const std::string lexeme = line.substr(0, line.find_first_of(" \t"));
    lineTexts_.back() = lexeme;
    // Phrases occupy only the leading run of lines: once a line's word has no '(', every later
    // line is treated as a term, even if it contains '('.
    if (inPhrases && lexeme.find('(') == std::string::npos) inPhrases = false;
    if (inPhrases) {
      phrases.emplace_back(lexeme, number);
      continue;
    }
    const std::uint32_t term = db.FindTerm(lexeme);
    if (term != 0) terms_.emplace(term, number);  // the first line of a word wins
  }
  // The loader builds the phrases in the order of their text; a phrase it dropped is
  // missing from its table, so lines and records are paired by their items' gaps.
  std::stable_sort(phrases.begin(), phrases.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto& records = db.phrases();
  std::size_t next = 0;
  std::vector<LexemeDB::PhraseMaker::Part> parts;
  for (const auto& [phrase, line] : phrases) {
    if (next >= records.size()) break;
    // A line that does not split into parts is skipped without using up a record.
    if (!LexemeDB::PhraseMaker::Split(phrase, parts)) continue;
    const auto& r = records[next];
    // A record covering items first..end must have as many parts as the line, and each gap after
    // the first part must equal the gap stored on the matching item. A line that fails this is
    // taken as a phrase the loader dropped, and the same record is tried against the next line.
    bool same = r.end - r.first + 1 == parts.size();
    for (std::size_t i = 1; same && i < parts.size(); ++i)
      same = db.items()[r.first + i - 1].gap == parts[i].gap;
    if (!same) continue;
    phraseLines_.push_back(line);
    ++next;
  }
  // Every record must have found a line; a record left unmatched fails the whole build.
  if (phraseLines_.size() != records.size()) {
    *error = "the lexicon's phrase lines do not match the loaded phrases";
    return false;
  }
  return true;
}

std::size_t LexiconIndex::TermLine(std::uint32_t term) const {
  const auto it = terms_.find(term);
  return it == terms_.end() ? 0 : it->second;
}

std::size_t LexiconIndex::PhraseLine(std::size_t index) const {
  return index < phraseLines_.size() ? phraseLines_[index] : 0;
}

std::size_t LexiconIndex::PhraseIndex(const LexemeDB& db, const LexemeDB::Phrase& phrase) {
  const auto& all = db.phrases();
  // The index is derived from the phrase's address within the table's contiguous storage. For
  // example, with 24-byte records, an address 48 bytes past data() gives index 2, and an address
  // outside the table gives npos.
  const auto address = reinterpret_cast<std::uintptr_t>(&phrase);
  const auto begin = reinterpret_cast<std::uintptr_t>(all.data());
  if (address < begin || address >= begin + all.size() * sizeof(phrase))
    return std::string_view::npos;
  return (address - begin) / sizeof(phrase);
}

std::string_view LexiconIndex::LineText(std::size_t line) const {
  return line == 0 || line > lineTexts_.size() ? std::string_view() : lineTexts_[line - 1];
}

}  // namespace pelmix::hostkit
