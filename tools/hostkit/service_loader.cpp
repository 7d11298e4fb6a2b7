/*
 * Loads the anti-phishing module and creates a service on a knowledge-base file. Each way this can
 * fail becomes a LoadFailure with a kind, a one-line message and any failure lines the module
 * traced. LoadService checks that the file opens, builds the ModuleHost, then hands over to
 * CreateService, which a reload also calls alone on a host already loaded. Report and ExitCodeOf
 * give every program the same words and the same status.
 */
#include "tools/hostkit/service_loader.h"

#include <ostream>

#include "host/stream.h"
#include "host/tracer.h"
#include "tools/hostkit/exit_codes.h"
#include "tools/hostkit/kb_file_check.h"

namespace pelmix::hostkit {

using namespace cf::services::anti_phishing;

// The failure is not looked at: every kind maps to kExitModule.
int ExitCodeOf(const LoadFailure&) { return kExitModule; }

void Report(std::string_view program, const LoadFailure& failure, std::ostream& out) {
  out << program << ": " << failure.message << "\n";
  for (const std::string& line : failure.moduleLines) out << program << ": " << line << "\n";
  // The hint is given only when the path came from the defaults; a path given with --kb was named
  // by the user already.
  if (failure.kind == LoadFailureKind::kKnowledgeBaseUnreadable && failure.defaultKnowledgeBase) {
    out << program << ": no knowledge base given: use --kb FILE or set " << kKnowledgeBaseVariable
        << "\n";
  }
}

std::vector<std::string> FailureLines(const std::vector<host::TraceLine>& lines) {
  std::vector<std::string> out;
  for (const host::TraceLine& line : lines) {
    if (line.level != kFailureTraceLevel) continue;
    // Text up to the first tab is the module's line prefix and is dropped, so "prefix\tbad header"
    // gives "bad header". A line with no tab is kept whole.
    const std::size_t tab = line.text.find('\t');
    out.push_back(tab == std::string::npos ? line.text : line.text.substr(tab + 1));
  }
  return out;
}

LoadFailure InvalidKnowledgeBase(const std::string& fault) {
  return LoadFailure{
      LoadFailureKind::kKnowledgeBaseInvalid, "the knowledge base is not usable: " + fault, {}};
}

KnowledgeBaseChoice ChooseKnowledgeBase(const std::string& kb) {
  // An empty `kb` means none was given.
  if (!kb.empty()) return {kb, false};
  return {DefaultKnowledgeBase(), true};
}

std::optional<LoadFailure> CreateService(ModuleHost& host, const std::string& kbPath,
                                         uvo::Ptr<IAntiPhishingService>& out) {
  std::string error;
  // The file is opened again here, though LoadService has opened it, because a reload calls
  // CreateService on its own.
  uvo::Ptr<host::FileStream> file = host::FileStream::Open(kbPath, &error);
  if (!file) {
    return LoadFailure{LoadFailureKind::kKnowledgeBaseUnreadable,
                       "the knowledge base cannot be read: " + error,
                       {}};
  }
  // The module's lines about this load stay with it rather than piling up in the tracer.
  host::Tracer::ThreadCapture capture(kFailureTraceLevel);
  uvo::Ptr<IAntiPhishingServiceFactory> factory;
  uvo::result_t result = host.CreateServiceFactory(&factory);
  // The service is asked for only when the factory was made, so a failure from either call reaches
  // the same branch below.
  if (result >= 0) result = factory->CreateAntiPhishingService(file.Get(), out.Receive());
  if (result < 0) {
    // A file that is no whole container is named for what it is; the module would only say
    // that it refused it.
    if (std::optional<std::string> fault = KnowledgeBaseFault(kbPath)) {
      return InvalidKnowledgeBase(*fault);
    }
    return LoadFailure{LoadFailureKind::kServiceRefused,
                       "the service failed to load from " + kbPath + ": " + DescribeResult(result),
                       FailureLines(capture.Take())};
  }
  return std::nullopt;
}

std::optional<LoadFailure> LoadService(const HostOptions& options, const KnowledgeBaseChoice& kb,
                                       LoadedService& out) {
  out.kbPath = kb.path;
  // An unreadable file is named before the module is even looked for: it is the likelier fault.
  if (std::string error; !host::FileStream::Open(kb.path, &error)) {
    return LoadFailure{LoadFailureKind::kKnowledgeBaseUnreadable,
                       "the knowledge base cannot be read: " + error,
                       {},
                       kb.isDefault};
  }
  try {
    out.host = std::make_unique<ModuleHost>(options);
  } catch (const std::exception& e) {
    return LoadFailure{LoadFailureKind::kModuleMissing,
                       std::string("the module cannot be loaded: ") + e.what(),
                       {}};
  }
  std::optional<LoadFailure> failure = CreateService(*out.host, kb.path, out.service);
  // CreateService does not know where the path came from, so the flag is set here for any failure
  // it returns.
  if (failure) failure->defaultKnowledgeBase = kb.isDefault;
  return failure;
}

}  // namespace pelmix::hostkit
