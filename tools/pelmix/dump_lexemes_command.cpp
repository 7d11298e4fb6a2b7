// pelmix dump lexemes: which lines of a knowledge base's lexicon (its "lexdb.txt") the
// engine's word finders match in a page or a mail message, and how often. The pages go
// through the decrunch pipeline into the feature extractor and the messages through the
// mail walk into a mail checker, as the checkers take them; an observer on the extractor
// hears every match. The trainer counts these to learn the lexemes' weights.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/checkers/cached_white_domains.h"
#include "engine/checkers/mail_checker_v3.h"
#include "engine/checkers/web_checker_v3.h"
#include "engine/features/html_features.h"
#include "engine/features/text_sinks.h"
#include "engine/html/decrunch.h"
#include "engine/kb/case_fold.h"
#include "engine/kb/kb_loader.h"
#include "host/stream.h"
#include "internal/helpers/io_adapters/antiphishing_io_adapter.h"
#include "tools/hostkit/json_lines.h"
#include "tools/hostkit/lexicon_index.h"
#include "tools/hostkit/module_host.h"
#include "tools/mail/checker_sink.h"
#include "tools/mail/message_splitter.h"
#include "tools/mail/message_walk.h"
#include "tools/pelmix/command.h"
#include "tools/pelmix/kb_container.h"

namespace pelmix::cli {
namespace {

using LexemeDB = html_features::LexemeDB;

// An input bigger than this is not a page or a message the trainer wants; it is refused.
constexpr std::uintmax_t kMaxInputBytes = 64u << 20;

class LineCounter final : public html_features::LexemeObserverI {
 public:
  LineCounter(const LexemeDB& db, const hostkit::LexiconIndex& index) : db_(db), index_(index) {}
  void lexeme(const lex::LexemeStats& stats) override {
    Count(index_.TermLine(db_.TermOfStats(&stats)));
  }
  void phrase(const LexemeDB::Phrase& p) override {
    Count(index_.PhraseLine(hostkit::LexiconIndex::PhraseIndex(db_, p)));
  }
  std::map<std::size_t, std::uint64_t> hits;

 private:
  void Count(std::size_t line) {
    if (line != 0) ++hits[line];
  }
  const LexemeDB& db_;
  const hostkit::LexiconIndex& index_;
};

void Collect(const std::filesystem::path& path, std::vector<std::string>& files) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::vector<std::filesystem::path> entries;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path, ec))
      if (e.is_regular_file()) entries.push_back(e.path());
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries) files.push_back(e.string());
  } else {
    files.push_back(path.string());
  }
}

bool ReadWhole(const std::string& path, std::string& data, std::string& error) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  if (size > kMaxInputBytes) {
    error = "larger than " + std::to_string(kMaxInputBytes) + " bytes";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    error = "cannot read";
    return false;
  }
  return true;
}

int RunDumpLexemes(const std::vector<std::string>& args, const GlobalOptions&) {
  std::string kbPath = DefaultKnowledgeBase();
  bool mail = false;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--kb") {
      if (i + 1 >= args.size()) return UsageError("dump lexemes: --kb needs a value");
      kbPath = args[++i];
    } else if (args[i] == "--mail") {
      mail = true;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return UsageError("dump lexemes: unknown option " + args[i]);
    } else {
      Collect(args[i], files);
    }
  }
  if (files.empty()) return UsageError("dump lexemes: name a FILE or DIR");

  std::shared_ptr<const WebCheckerV3Data> data;
  if (const auto failure = LoadKnowledge(kbPath, data)) {
    Report("pelmix dump lexemes", *failure, std::cerr);
    return ExitCodeOf(*failure);
  }
  hostkit::LexiconIndex index;
  try {
    std::string error;
    const std::string lexicon = hostkit::LexiconIndex::ReadLexicon(*OpenContainer(kbPath));
    if (!index.Build(lexicon, data->lexemes, &error)) throw KbFileError(error);
  } catch (const std::exception& e) {
    std::cerr << "pelmix dump lexemes: cannot load " << kbPath << ": " << DescribeFailure(e)
              << "\n";
    return kExitModule;
  }
  int status = kExitOk;
  for (const std::string& name : files) {
    std::string input, error;
    JsonLine line;
    line.Text("file", name);
    if (!ReadWhole(name, input, error)) {
      line.Text("error", error).Write(std::cout);
      status = kExitFailure;
      continue;
    }
    LineCounter counter(data->lexemes, index);
    if (mail) {
      // An mbox's messages are counted together: the input is one document.
      const auto mode = mail::LooksLikeMbox(input) ? mail::MessageSplitter::Mode::kMbox
                                                   : mail::MessageSplitter::Mode::kSingle;
      mail::MessageSplitter splitter(mode, [&](mail::MessageBuffer& message) {
        easy3_impl::MailCheckerV3 checker(data, [] { return std::uint64_t{0}; });
        checker.SetLexemeObserver(&counter);
        mail::CheckerSink sink(checker);
        mail::WalkMessage(message, sink);
        checker.SetLexemeObserver(nullptr);
      });
      splitter.Feed(input);
      splitter.Finish();
    } else {
      // A page without an address, through the web checker as a session hands it over; the
      // verdict ends the page (its last words count).
      easy3_impl::WebCheckerV3 checker(data, std::string(), [] { return std::uint64_t{0}; });
      checker.SetLexemeObserver(&counter);
      checker.AppendData(input.data(), input.size());
      ap::easy2::EngineVerdict verdict;
      checker.GetVerdict(verdict);
      checker.SetLexemeObserver(nullptr);
    }
    std::string lines = "[", counts = "[";
    for (const auto& [number, n] : counter.hits) {
      lines += (lines.size() > 1 ? "," : "") + std::to_string(number);
      counts += (counts.size() > 1 ? "," : "") + std::to_string(n);
    }
    line.Raw("lines", lines + "]").Raw("counts", counts + "]").Write(std::cout);
  }
  return status;
}

}  // namespace

PELMIX_COMMAND({"dump lexemes", "[--kb FILE] [--mail] FILE|DIR...",
                "list the lexicon lines (lexdb.txt) the engine matches in pages or, with "
                "--mail, messages, with their counts",
                RunDumpLexemes})

}  // namespace pelmix::cli
