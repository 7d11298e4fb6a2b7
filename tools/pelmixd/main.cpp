// pelmixd: the anti-phishing module served over HTTP/JSON. It loads libpelmix.so, creates one
// service on the knowledge base, and judges each request in a session of its own.
#include <chrono>
#include <iostream>

#include "tools/hostkit/exit_codes.h"
#include "tools/pelmixd/metrics.h"
#include "tools/pelmixd/options.h"
#include "tools/pelmixd/server.h"
#include "tools/servekit/daemon.h"
#include "tools/servekit/log.h"
#include "tools/servekit/service_holder.h"

namespace pelmix::pelmixd {
namespace {

using servekit::Log;

double Seconds(std::chrono::system_clock::time_point when) {
  return std::chrono::duration<double>(when.time_since_epoch()).count();
}

void Published(const servekit::ServiceHolder& services, Metrics& metrics) {
  const auto current = services.Current();
  metrics.SetKnowledgeBase(current->dbstamp, Seconds(current->loadedAt));
}

int Run(int argc, char** argv) {
  servekit::SetLogName("pelmixd");
  Options options;
  const std::string error = ParseOptions({argv + 1, argv + argc}, options);
  if (!error.empty()) {
    std::cerr << "pelmixd: " << error << "\n" << Usage();
    return hostkit::kExitUsage;
  }
  if (options.help) {
    std::cout << Usage();
    return hostkit::kExitOk;
  }
  servekit::BlockSignals();  // before any thread: the HTTP workers inherit the mask

  servekit::ServingHost serving;
  // ?explain=1 needs the models in-process.
  if (const auto failure =
          servekit::StartServing(options.module, options.kb, serving, /*explain=*/true)) {
    hostkit::Report("pelmixd", *failure, std::cerr);
    return hostkit::ExitCodeOf(*failure);
  }
  Metrics metrics;
  Published(*serving.services, metrics);

  Server server(options, *serving.services, metrics);
  std::string bindError;
  if (!server.Bind(&bindError)) {
    Log(bindError);
    return hostkit::kExitModule;
  }
  Log("listening on " + options.host + ":" + std::to_string(server.Port()));

  servekit::SignalThread signals(
      [&] {
        const bool reloaded = servekit::Reload(serving);
        metrics.CountReload(reloaded);
        if (reloaded) Published(*serving.services, metrics);
      },
      [&] {
        Log("stopping: finishing the requests in flight");
        server.Stop();
      });
  const bool served = server.Run();
  // The listener can also end by itself (its socket failed); the signal thread is then ended.
  signals.Stop();
  Log("stopped");
  return served ? hostkit::kExitOk : hostkit::kExitFailure;
}

}  // namespace
}  // namespace pelmix::pelmixd

int main(int argc, char** argv) { return pelmix::pelmixd::Run(argc, argv); }
