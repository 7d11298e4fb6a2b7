// The one way a host program gets an anti-phishing service: the module loaded from a path, a
// service created on a knowledge-base file, or why not, as one of a few kinds of failure that
// every program reports in the same words and the same exit status.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/uvo/anti_phishing.h"
#include "tools/hostkit/module_host.h"

namespace pelmix::hostkit {

enum class LoadFailureKind {
  kKnowledgeBaseUnreadable,  // the file cannot be opened or read
  kKnowledgeBaseInvalid,     // not a whole container, or (read in-process) the engine refused it
  kModuleMissing,            // the module cannot be loaded (no such file, not a module)
  kServiceRefused,           // the module loaded but gave no service on the knowledge base
};

struct LoadFailure {
  LoadFailureKind kind;
  std::string message;                   // one line: what failed and why
  std::vector<std::string> moduleLines;  // the module's own failure lines, when it traced any
  // The path came from the defaults ($PELMIX_KB, the installation's), not from --kb.
  bool defaultKnowledgeBase = false;
};

// "the knowledge base is not usable: FAULT", FAULT from KnowledgeBaseFault().
LoadFailure InvalidKnowledgeBase(const std::string& fault);

// The exit status for a failure to load: kExitModule for every kind.
int ExitCodeOf(const LoadFailure& failure);

// Writes "PROGRAM: MESSAGE", the module's lines, and for a default knowledge base that cannot
// be read how to name one.
void Report(std::string_view program, const LoadFailure& failure, std::ostream& out);

// What a failed call into the module traced at the failure level, newest last, without the
// module's line prefix.
std::vector<std::string> FailureLines(const std::vector<host::TraceLine>& lines);

struct LoadedService {
  std::unique_ptr<ModuleHost> host;
  uvo::Ptr<cf::services::anti_phishing::IAntiPhishingService> service;
  std::string kbPath;
};

// The knowledge base to use: `kb` when given, else the default (DefaultKnowledgeBase()).
struct KnowledgeBaseChoice {
  std::string path;
  bool isDefault = false;
};
KnowledgeBaseChoice ChooseKnowledgeBase(const std::string& kb);

// Loads the module named by `options` and a service on `kb`.
std::optional<LoadFailure> LoadService(const HostOptions& options, const KnowledgeBaseChoice& kb,
                                       LoadedService& out);

// A service on `kbPath` from a module already loaded (a daemon's reload).
std::optional<LoadFailure> CreateService(
    ModuleHost& host, const std::string& kbPath,
    uvo::Ptr<cf::services::anti_phishing::IAntiPhishingService>& out);

}  // namespace pelmix::hostkit
