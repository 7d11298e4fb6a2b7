// pelmix mail: judges mail messages through the module's mail sessions, as a mail filter
// would: one line (or one JSON object) per message, in input order whatever --jobs says.
// An input is one message, or an mbox (its first line starts with "From "), whose messages
// are named FILE#N.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "tools/hostkit/judging.h"
#include "tools/hostkit/mail_scan.h"
#include "tools/hostkit/module_host.h"
#include "tools/hostkit/ordered_output.h"
#include "tools/mail/message_reader.h"
#include "tools/pelmix/command.h"

namespace pelmix::cli {
namespace {

using namespace cf::services::anti_phishing;

struct MailArgs {
  std::string kb;
  MailScanOptions message;
  bool json = false;
  bool features = false;  // printed (the session traces them for --explain too)
  bool explain = false;
  unsigned jobs = 1;
  std::vector<std::string> inputs;
};

int Parse(const std::vector<std::string>& args, MailArgs& m) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string text;
    std::size_t number = 0;
    const auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (arg == "--kb") {
      if (!value(m.kb)) return UsageError("mail: --kb needs a file");
    } else if (arg == "--level") {
      if (!value(text) || !ParseNumber(text, 1, 3, number)) {
        return UsageError("mail: --level needs 1, 2 or 3");
      }
      m.message.level = static_cast<std::int32_t>(number);
    } else if (arg == "--jobs") {
      if (!value(text) || !ParseNumber(text, 1, kMaxJobs, number)) {
        return UsageError("mail: --jobs needs a count from 1 to " + std::to_string(kMaxJobs));
      }
      m.jobs = static_cast<unsigned>(number);
    } else if (arg == "--json") {
      m.json = true;
    } else if (arg == "--features") {
      m.features = m.message.features = true;
    } else if (arg == "--explain") {
      m.explain = m.message.features = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("mail: unknown option " + arg);
    } else {
      m.inputs.push_back(arg);
    }
  }
  if (m.inputs.empty()) return UsageError("mail needs a FILE, - or DIR");
  if (m.features && !m.json) return UsageError("mail: --features needs --json");
  if (std::count(m.inputs.begin(), m.inputs.end(), "-") > 1) {
    return UsageError("mail: stdin (-) can be read only once");
  }
  return 0;
}

int RunMail(const std::vector<std::string>& args, const GlobalOptions& options) {
  MailArgs m;
  if (const int usage = Parse(args, m); usage != 0) return usage;
  std::vector<InputFile> inputs;
  for (const std::string& input : m.inputs) AddInput(input, inputs);

  LoadedService loaded;
  if (const int status = LoadCommandService("mail", m.kb, options, loaded); status != kExitOk) {
    return status;
  }
  uvo::Ptr<IMailSessionFactory> sessions;
  if (const uvo::result_t result = loaded.service->GetMailSessionFactory(sessions.Receive());
      result < 0) {
    std::cerr << "pelmix mail: no mail sessions: " << DescribeResult(result) << "\n";
    return kExitModule;
  }

  // The knowledge base's models, run in-process on each judged vector to say why.
  std::unique_ptr<hostkit::Explainer> explainer;
  if (m.explain) {
    std::string error;
    explainer = hostkit::Explainer::Load(loaded.kbPath, &error);
    if (!explainer) {
      std::cerr << "pelmix mail: --explain cannot read the models: " << error << "\n";
      return kExitModule;
    }
  }

  // The inputs are read in order, one message at a time (an mbox is never held whole); each
  // message is judged on one of the jobs and its line printed, in input order, as soon as it
  // and those before it are judged. At most a window of messages is read ahead of the output.
  std::atomic<bool> failed{false}, phishing{false};
  OrderedOutput output(m.jobs, std::cout);
  const auto line = [&](const std::string& name, const Judgement& judgement) {
    return FormatJudgement(name, nullptr, judgement, m.json, m.features);
  };
  for (const InputFile& input : inputs) {
    Judgement refused;
    if (!input.error.empty()) {
      failed = true;
      refused.error = input.error;
      output.AddText(line(input.path, refused));
      continue;
    }
    const bool useStdin = input.path == "-";
    const int fd = useStdin ? STDIN_FILENO : ::open(input.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      failed = true;
      refused.error = std::strerror(errno);
      output.AddText(line(input.path, refused));
      continue;
    }
    const mail::ReadResult read = mail::ReadMessages(fd, [&](mail::MessageBuffer& message) {
      // The reader goes on with an empty buffer; the job owns this message.
      auto owned = std::make_shared<mail::MessageBuffer>(message.budget());
      owned->Swap(message);
      const std::string name =
          owned->inMbox ? input.path + "#" + std::to_string(owned->index) : input.path;
      output.Add([&, owned, name] {
        Judgement judged = ScanMessage(*sessions.Get(), *owned, m.message);
        if (explainer) ExplainMessage(*explainer, *owned, judged);
        if (!judged.error.empty()) failed = true;
        if (judged.error.empty() && judged.phishing) phishing = true;
        return line(name, judged);
      });
    });
    if (!useStdin) ::close(fd);
    if (!read.ok) {
      failed = true;
      refused.error = read.error;
      output.AddText(line(input.path, refused));
    }
  }
  output.Finish();
  if (failed) return kExitFailure;
  return phishing ? kExitPhishing : kExitOk;
}

}  // namespace

PELMIX_COMMAND({"mail",
                "[--kb FILE] [--level 1|2|3] [--json] [--features] [--explain] [--jobs N] "
                "FILE|-|DIR...",
                "judge mail messages (RFC 822 files or mbox) through the module's mail sessions "
                "(exit 3: phishing found)",
                RunMail})

}  // namespace pelmix::cli
