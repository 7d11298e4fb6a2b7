// pelmix report: one page or message judged through the module as `scan` or `mail` judges
// it, explained, and written as a self-contained HTML page that is safe to open.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "tools/hostkit/judging.h"
#include "tools/hostkit/mail_scan.h"
#include "tools/hostkit/page_scan.h"
#include "tools/hostkit/report.h"
#include "tools/hostkit/text_escape.h"
#include "tools/mail/message_reader.h"
#include "tools/pelmix/command.h"

namespace pelmix::cli {
namespace {

using namespace cf::services::anti_phishing;

// Parsed options of one report. level defaults to 2, and mail is turned on by --mail or by an
// input name ending .eml or .msg.
struct ReportArgs {
  std::string kb, url, input, output;
  std::int32_t level = 2;
  bool mail = false;
};

// Case-sensitive check on the last strlen(tail) bytes. For "a.eml" and ".eml", n is 4 and the
// comparison starts at index 1; "a.EML" does not match.
bool EndsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Returns 0, or the status from UsageError. A lone "-" is not treated as an option because of the
// size check, so it becomes the input and is refused below.
int Parse(const std::vector<std::string>& args, ReportArgs& r) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Consumes the next argument and advances i past it, so a value such as "-x" is not read again
    // as an option. Returns false when the option is the last argument.
    const auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    std::string text;
    std::size_t number = 0;
    if (arg == "--kb") {
      if (!value(r.kb)) return UsageError("report: --kb needs a file");
    } else if (arg == "--url") {
      if (!value(r.url)) return UsageError("report: --url needs a URL");
    } else if (arg == "-o" || arg == "--output") {
      // An empty file name counts as missing.
      if (!value(r.output) || r.output.empty()) return UsageError("report: -o needs a file");
    } else if (arg == "--level") {
      // The 1 and 3 passed to ParseNumber bound the level.
      if (!value(text) || !ParseNumber(text, 1, 3, number))
        return UsageError("report: --level needs 1, 2 or 3");
      r.level = static_cast<std::int32_t>(number);
    } else if (arg == "--mail") {
      r.mail = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("report: unknown option " + arg);
    } else if (!r.input.empty()) {
      return UsageError("report: one FILE at a time");
    } else {
      r.input = arg;
    }
  }
  if (r.input.empty()) return UsageError("report needs a FILE (a page, or a message)");
  if (r.output.empty()) return UsageError("report needs -o FILE, the report to write");
  if (r.input == "-") return UsageError("report: name a FILE; stdin cannot be read twice");
  // A message by its name unless told.
  if (EndsWith(r.input, ".eml") || EndsWith(r.input, ".msg")) r.mail = true;
  if (r.mail && !r.url.empty()) return UsageError("report: --url is for pages, not messages");
  return 0;
}

// The first message of `path` (an mbox's first), judged and explained.
bool JudgeMessage(LoadedService& loaded, const hostkit::Explainer& explainer, const ReportArgs& r,
                  Judgement& out, std::string& error) {
  // The mail factory comes from the loaded service, and any negative result counts as failure.
  uvo::Ptr<IMailSessionFactory> sessions;
  if (const uvo::result_t result = loaded.service->GetMailSessionFactory(sessions.Receive());
      result < 0) {
    error = "no mail sessions: " + DescribeResult(result);
    return false;
  }
  // O_CLOEXEC keeps the descriptor out of any process the module may start.
  const int fd = ::open(r.input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = r.input + ": " + std::strerror(errno);
    return false;
  }
  bool judged = false;
  hostkit::MailScanOptions options;
  options.level = r.level;
  options.features = true;
  // The callback runs once per message. The judged flag means only the first message is scanned
  // and explained, while reading still goes on to the end.
  const mail::ReadResult read = mail::ReadMessages(fd, [&](mail::MessageBuffer& message) {
    if (judged) return;
    out = hostkit::ScanMessage(*sessions.Get(), message, options);
    hostkit::ExplainMessage(explainer, message, out);
    judged = true;
  });
  ::close(fd);
  // A read error takes precedence. A clean read with no message gives "holds no message", and true
  // is returned only when error is still empty.
  if (!read.ok) error = r.input + ": " + read.error;
  if (read.ok && !judged) error = r.input + ": holds no message";
  return error.empty();
}

// Writes the report beside its final name and renames it: a failed write leaves no half page.
bool WriteReport(const std::string& path, const std::string& html, std::string& error) {
  // The temporary sits beside the final path, and an existing file of that name is truncated.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(html.data(), static_cast<std::streamsize>(html.size()));
    // The stream is closed before it is tested, so a failure while flushing on close is caught.
    file.close();
    if (!file) {
      error = "cannot write " + temporary + ": " + std::strerror(errno);
      std::filesystem::remove(temporary);
      return false;
    }
  }
  std::error_code ec;
  // rename replaces any existing report, so readers see either the old file or the complete new
  // one.
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    error = "cannot write " + path + ": " + ec.message();
    std::filesystem::remove(temporary);
    return false;
  }
  return true;
}

// Steps run in this order: parse, load the service, load the explainer, judge, write the report,
// then print the verdict line. Unlike scan, a phishing verdict still exits with kExitOk.
int RunReport(const std::vector<std::string>& args, const GlobalOptions& options) {
  ReportArgs r;
  if (const int usage = Parse(args, r); usage != 0) return usage;
  LoadedService loaded;
  if (const int status = LoadCommandService("report", r.kb, options, loaded); status != kExitOk)
    return status;
  std::string error;
  // Models are read from the knowledge base path the service resolved, which may differ from --kb
  // when that was left empty.
  const auto explainer = hostkit::Explainer::Load(loaded.kbPath, &error);
  if (!explainer) {
    std::cerr << "pelmix report: cannot read the models: " << error << "\n";
    return kExitModule;
  }

  Judgement judged;
  if (r.mail) {
    if (!JudgeMessage(loaded, *explainer, r, judged, error)) {
      // The error contains the input name, so it is escaped before it reaches the terminal.
      std::cerr << "pelmix report: " << hostkit::EscapeForText(error) << "\n";
      return kExitFailure;
    }
  } else {
    uvo::Ptr<IHttpSessionFactory> sessions;
    if (const uvo::result_t result = loaded.service->GetHttpSessionFactory(sessions.Receive());
        result < 0) {
      std::cerr << "pelmix report: no web sessions: " << DescribeResult(result) << "\n";
      return kExitModule;
    }
    hostkit::PageScanOptions scan;
    scan.level = r.level;
    scan.features = true;
    // The page input is {path, url, empty error}, and the explainer's evidence is handed to the
    // scan.
    judged = ScanPage(*sessions.Get(), {r.input, r.url, {}}, scan, &explainer->evidence());
    hostkit::ExplainJudgement(*explainer, false, judged);
  }
  // This check covers judgements from both branches, whether a page or a message.
  if (!judged.error.empty()) {
    std::cerr << "pelmix report: " << hostkit::EscapeForText(r.input) << ": "
              << hostkit::EscapeForText(judged.error) << "\n";
    return kExitFailure;
  }
  // The HTML is built only from a judgement without an error, so a failed scan never produces a
  // report.
  const std::string html = hostkit::ReportHtml({r.input, r.url, r.mail, &judged});
  if (!WriteReport(r.output, html, error)) {
    std::cerr << "pelmix report: " << hostkit::EscapeForText(error) << "\n";
    return kExitFailure;
  }
  // The copy drops reasons and evidence, so FormatJudgement prints only the verdict line while the
  // report keeps the full judgement.
  Judgement verdict = judged;  // the verdict's line; the reasons are in the report
  verdict.reasons.reset();
  verdict.evidence.reset();
  std::cout << FormatJudgement(r.input, nullptr, verdict, false, false);
  return kExitOk;
}

}  // namespace

// Registers the command under "report" with its usage and help text.
PELMIX_COMMAND({"report", "[--kb FILE] [--url URL] [--mail] [--level 1|2|3] FILE -o REPORT.html",
                "judge one page (or, with --mail or a name ending .eml, a message), explain "
                "the verdict and write it as a self-contained HTML report",
                RunReport})

}  // namespace pelmix::cli
