// pelmix-milter: the anti-phishing module as a mail filter for Postfix and Sendmail. It loads
// libpelmix.so, creates one service on the knowledge base, and judges each message the MTA
// hands over in a mail session of its own, as `pelmix mail` judges a file.
#include <iostream>

#include "tools/hostkit/exit_codes.h"
#include "tools/pelmix-milter/milter.h"
#include "tools/pelmix-milter/options.h"
#include "tools/servekit/daemon.h"
#include "tools/servekit/log.h"
#include "tools/servekit/service_holder.h"

namespace pelmix::milter {
namespace {

using servekit::Log;

int Run(int argc, char** argv) {
  servekit::SetLogName("pelmix-milter");
  Options options;
  const std::string usageError = ParseOptions({argv + 1, argv + argc}, options);
  if (!usageError.empty() || options.help) {
    if (!usageError.empty()) std::cerr << "pelmix-milter: " << usageError << "\n";
    (usageError.empty() ? std::cout : std::cerr) << Usage();
    return usageError.empty() ? hostkit::kExitOk : hostkit::kExitUsage;
  }

  servekit::BlockSignals();  // before any thread: every thread inherits the mask
  servekit::ServingHost serving;
  if (const auto failure = servekit::StartServing(options.module, options.kb, serving,
                                                  /*explain=*/options.reasons)) {
    hostkit::Report("pelmix-milter", *failure, std::cerr);
    return hostkit::ExitCodeOf(*failure);
  }
  if (const std::string error = Prepare(options, *serving.services); !error.empty()) {
    Log(error);
    return hostkit::kExitModule;
  }
  Log("listening on " + options.socket);

  // SIGTERM and SIGINT stay with libmilter's own signal thread, which stops Serve().
  servekit::SignalThread signals([&] { servekit::Reload(serving); }, nullptr);
  const bool stopped = Serve();
  signals.Stop();
  Log(stopped ? "stopped" : "stopped after a failure");
  return stopped ? hostkit::kExitOk : hostkit::kExitFailure;
}

}  // namespace
}  // namespace pelmix::milter

int main(int argc, char** argv) { return pelmix::milter::Run(argc, argv); }
