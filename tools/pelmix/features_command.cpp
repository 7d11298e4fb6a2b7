// pelmix features: the feature vector a page (or a mail text part) is judged by, on a
// knowledge base's lexemes and domains. The input goes through the engine's own checker, in
// process, exactly as a session hands it over, and the vector is the one the checker's last
// verdict judged (LastFeatures): no second route that could drift from the sessions'.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "engine/checkers/mail_checker_v3.h"
#include "engine/checkers/web_checker_v3.h"
#include "engine/features/feature_layout.h"
#include "tools/hostkit/chunked_input.h"
#include "tools/hostkit/json_lines.h"
#include "tools/pelmix/command.h"
#include "tools/pelmix/kb_container.h"

namespace pelmix::cli {
namespace {

// A mail part is handed over whole; one bigger than this is refused.
constexpr std::size_t kMaxMailPartBytes = 64u << 20;

// Every vector output writes a float the same way: enough digits to read it back exactly.
std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

int RunFeatures(const std::vector<std::string>& args, const GlobalOptions&) {
  std::string kbPath = DefaultKnowledgeBase();
  std::string url;
  bool mail = false, names = false;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--kb" || args[i] == "--url") {
      if (i + 1 >= args.size()) return UsageError("features: " + args[i] + " needs a value");
      (args[i] == "--kb" ? kbPath : url) = args[i + 1];
      ++i;
    } else if (args[i] == "--mail") {
      mail = true;
    } else if (args[i] == "--names") {
      names = true;
    } else {
      rest.push_back(args[i]);
    }
  }
  if (mail && !url.empty()) return UsageError("features: --url and --mail exclude each other");
  ChunkedInputOptions input;
  std::vector<std::string> unknown;
  std::string error;
  if (!ParseChunkedInput(rest, &input, &unknown, &error)) return UsageError("features: " + error);
  if (!unknown.empty()) return UsageError("features: unexpected argument " + unknown.front());

  std::shared_ptr<const WebCheckerV3Data> data;
  if (const auto failure = LoadKnowledge(kbPath, data)) {
    Report("pelmix features", *failure, std::cerr);
    return ExitCodeOf(*failure);
  }
  // The verdict's clock only draws loud verdicts, which do not change the vector.
  const auto clock = [] { return std::uint64_t{0}; };
  std::unique_ptr<ap::easy2::WebCheckerI> web;
  std::unique_ptr<easy3_impl::MailCheckerV3> mailChecker;
  ap::easy2::BaseChecker* checker;
  std::string part;  // a mail part, gathered whole as the mail walk hands it over
  bool tooLarge = false;
  if (mail) {
    mailChecker = std::make_unique<easy3_impl::MailCheckerV3>(data, clock);
    checker = mailChecker.get();
  } else {
    web = std::make_unique<easy3_impl::WebCheckerV3>(data, url, clock);
    checker = web.get();
  }
  const bool ok = ReadChunks(
      input,
      [&](std::string_view chunk) {
        if (web) {
          web->AppendData(chunk.data(), chunk.size());
        } else if (part.size() + chunk.size() > kMaxMailPartBytes) {
          tooLarge = true;
        } else if (!tooLarge) {
          part.append(chunk);
        }
      },
      &error);
  if (!ok || tooLarge) {
    std::cerr << "pelmix features: "
              << (ok ? "a mail part larger than " + std::to_string(kMaxMailPartBytes) + " bytes"
                     : error)
              << "\n";
    return kExitFailure;
  }
  if (mailChecker) mailChecker->AddText(part.data(), part.size());

  ap::easy2::EngineVerdict verdict;
  checker->GetVerdict(verdict);
  std::vector<float> vector;
  const bool judged = mail ? mailChecker->LastFeatures(vector) : web->LastFeatures(vector);
  // The extractor's target; the decision's annotations follow a '|'.
  const std::string target = verdict.target.substr(0, verdict.target.find('|'));
  if (names) {
    if (!judged) std::cerr << "pelmix features: a trusted page: no vector is judged\n";
    for (std::size_t i = 0; judged && i < vector.size(); ++i)
      std::cout << i << '\t' << html_features::FeatureName(i, mail) << '\t' << Number(vector[i])
                << '\n';
    return kExitOk;
  }
  JsonLine line;
  line.Text("target", target).Bool("trusted", !judged);
  std::string values = judged ? "[" : "null";
  for (std::size_t i = 0; judged && i < vector.size(); ++i)
    values += (i ? "," : "") + Number(vector[i]);
  line.Raw("vector", judged ? values + "]" : values);
  line.Write(std::cout);
  return kExitOk;
}

}  // namespace

PELMIX_COMMAND({"features", "[--kb FILE] [--url URL | --mail] [--chunk N] [--names] FILE|-",
                "print the feature vector and target a page (or, with --mail, a mail text part) "
                "is judged by; a trusted page is judged by none",
                RunFeatures})

}  // namespace pelmix::cli
