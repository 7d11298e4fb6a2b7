// pelmix scan: judges web pages through the module's web sessions, as a proxy would, one
// line (or one JSON object) per page, in input order whatever --jobs says.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>

#include "framework/uvo/anti_phishing.h"
#include "tools/hostkit/chunked_input.h"
#include "tools/hostkit/judging.h"
#include "tools/hostkit/module_host.h"
#include "tools/hostkit/page_scan.h"
#include "tools/hostkit/text_escape.h"
#include "tools/pelmix/command.h"

namespace pelmix::cli {
namespace {

using namespace cf::services::anti_phishing;

// Both --features and --explain switch on page.features, because the session has to trace features
// for either. Only --features prints them.
struct ScanArgs {
  std::string kb;
  std::string url;
  PageScanOptions page;
  bool json = false;
  bool features = false;  // printed (the session traces them for --explain too)
  bool explain = false;
  unsigned jobs = 1;
  std::string list;
  std::vector<std::string> inputs;
};

// Returns 0 or the usage error's exit status.
int Parse(const std::vector<std::string>& args, ScanArgs& scan) {
  // Option values are consumed the same way as in report. Every other argument, including "-", is
  // collected as an input.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    std::string text;
    std::size_t number = 0;
    if (arg == "--kb") {
      if (!value(scan.kb)) return UsageError("scan: --kb needs a file");
    } else if (arg == "--url") {
      if (!value(scan.url)) return UsageError("scan: --url needs a URL");
    } else if (arg == "--list") {
      if (!value(scan.list)) return UsageError("scan: --list needs a file");
    } else if (arg == "--level") {
      if (!value(text) || !ParseNumber(text, 1, 3, number)) {
        return UsageError("scan: --level needs 1, 2 or 3");
      }
      scan.page.level = static_cast<std::int32_t>(number);
    } else if (arg == "--chunk") {
      // kMaxChunk bounds the chunk size, and the limit is named in the message.
      if (!value(text) || !ParseNumber(text, 1, kMaxChunk, number)) {
        return UsageError("scan: --chunk needs a size from 1 to " + std::to_string(kMaxChunk));
      }
      scan.page.chunk = number;
    } else if (arg == "--jobs") {
      if (!value(text) || !ParseNumber(text, 1, kMaxJobs, number)) {
        return UsageError("scan: --jobs needs a count from 1 to " + std::to_string(kMaxJobs));
      }
      scan.jobs = static_cast<unsigned>(number);
    } else if (arg == "--json") {
      scan.json = true;
    } else if (arg == "--features") {
      scan.features = scan.page.features = true;
    } else if (arg == "--explain") {
      scan.explain = scan.page.features = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("scan: unknown option " + arg);
    } else {
      scan.inputs.push_back(arg);
    }
  }
  // At least one input is required, which can come from the command line or from --list.
  if (scan.inputs.empty() && scan.list.empty()) {
    return UsageError("scan needs a FILE, - or DIR (or --list FILE)");
  }
  // Features are printed only in JSON output, so they are refused without --json.
  if (scan.features && !scan.json) return UsageError("scan: --features needs --json");
  // Several files and directories are allowed, but "-" at most once.
  if (std::count(scan.inputs.begin(), scan.inputs.end(), "-") > 1) {
    return UsageError("scan: stdin (-) can be read only once");
  }
  return 0;
}

// Expands directories (recursively, in name order) into their regular files.
void AddInput(const std::string& path, const std::string& url, std::vector<PageInput>& pages) {
  // The qualified call reaches the overload that fills InputFile entries. Each expanded file gets
  // the same url, and any per-file error is carried into PageInput so it can be reported for that
  // page.
  std::vector<InputFile> files;
  pelmix::cli::AddInput(path, files);
  for (InputFile& file : files) pages.push_back({std::move(file.path), url, std::move(file.error)});
}

// Lines "PATH<TAB>URL" (the URL may be left out: --url then holds). Returns false and fills
// `error` when the list cannot be read.
bool ReadList(const ScanArgs& scan, std::vector<PageInput>& pages, std::string& error) {
  std::ifstream in(scan.list);
  if (!in) {
    error = scan.list + ": cannot be read";
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    // Lines from CRLF files lose their trailing CR, so it does not end up in the path or URL.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      AddInput(line, scan.url, pages);
    } else {
      AddInput(line.substr(0, tab), line.substr(tab + 1), pages);
    }
  }
  return true;
}

int RunScan(const std::vector<std::string>& args, const GlobalOptions& options) {
  ScanArgs scan;
  if (const int usage = Parse(args, scan); usage != 0) return usage;

  std::vector<PageInput> pages;
  // Command-line inputs come first and list entries after them, which fixes the output order.
  for (const std::string& input : scan.inputs) AddInput(input, scan.url, pages);
  if (!scan.list.empty()) {
    std::string error;
    if (!ReadList(scan, pages, error)) {
      std::cerr << "pelmix scan: " << hostkit::EscapeForText(error) << "\n";
      return kExitFailure;
    }
  }

  // The module is loaded only after all inputs are gathered, so an unreadable list fails without
  // loading it.
  LoadedService loaded;
  if (const int status = LoadCommandService("scan", scan.kb, options, loaded); status != kExitOk) {
    return status;
  }
  uvo::Ptr<IHttpSessionFactory> sessions;
  if (const uvo::result_t result = loaded.service->GetHttpSessionFactory(sessions.Receive());
      result < 0) {
    std::cerr << "pelmix scan: no web sessions: " << DescribeResult(result) << "\n";
    return kExitModule;
  }

  // The knowledge base's models, run in-process on each judged vector to say why.
  std::unique_ptr<hostkit::Explainer> explainer;
  if (scan.explain) {
    std::string error;
    explainer = hostkit::Explainer::Load(loaded.kbPath, &error);
    if (!explainer) {
      std::cerr << "pelmix scan: --explain cannot read the models: " << error << "\n";
      return kExitModule;
    }
  }

  // Pages are judged on --jobs threads; the lines come out in input order.
  std::atomic<bool> failed{false}, phishing{false};
  // The callback runs on several threads, which is why the flags are atomic. Each call returns its
  // page's formatted line.
  RunInOrder(pages.size(), scan.jobs, [&](std::size_t i) {
    Judgement page = ScanPage(*sessions.Get(), pages[i], scan.page,
                              explainer ? &explainer->evidence() : nullptr);
    // A page whose scan failed never counts as phishing.
    if (!page.error.empty()) failed = true;
    if (page.error.empty() && page.phishing) phishing = true;
    if (explainer) ExplainJudgement(*explainer, false, page);
    return FormatJudgement(pages[i].path, &pages[i].url, page, scan.json, scan.features);
  });

  // Any failed page means exit failure, even if another page was phishing.
  if (failed) return kExitFailure;
  return phishing ? kExitPhishing : kExitOk;
}

}  // namespace

// Registers "scan". Exit 3 is presumably kExitPhishing, per the help text.
PELMIX_COMMAND({"scan",
                "[--kb FILE] [--url URL] [--level 1|2|3] [--chunk N] [--json] [--features] "
                "[--explain] [--jobs N] [--list FILE] FILE|-|DIR...",
                "judge web pages through the module's web sessions (exit 3: phishing found)",
                RunScan})

}  // namespace pelmix::cli
