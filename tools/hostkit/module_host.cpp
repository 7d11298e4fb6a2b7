/*
 * Sets up a host process around the module: the reference host objects with their tracer, the
 * module loaded from a path, and the lookups for default module and knowledge-base paths. The
 * constructor configures the tracer before loading the module. CreateServiceFactory then goes from
 * the module's object factory to the anti-phishing service factory. The path defaults are resolved
 * from the running binary's own location through /proc/self/exe, and DescribeResult formats result
 * codes for messages.
 */
#include "tools/hostkit/module_host.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "framework/uvo/result.h"
#include "framework/uvo/text.h"

namespace pelmix::hostkit {

// The host is given the requested trace level, or 0 when none is requested.
ModuleHost::ModuleHost(const HostOptions& options) : host_(options.traceLevel.value_or(0)) {
  if (options.traceLevel) {
    host_.tracer->SetEcho(&std::cerr);
  } else {
    // Without --trace the module's lines are still kept for the command to report.
    host_.tracer->SetTraceLevel(cf::services::anti_phishing::kFailureTraceLevel);
  }
  module_ = std::make_unique<host::Module>(options.modulePath);
}

uvo::result_t ModuleHost::CreateServiceFactory(
    uvo::Ptr<cf::services::anti_phishing::IAntiPhishingServiceFactory>* out) {
  using cf::services::anti_phishing::IAntiPhishingServiceFactory;
  uvo::Ptr<uvo::IObjectFactory> factory;
  // The factory is obtained in two steps: first the module's object factory for the anti-phishing
  // class, then an instance of the service-factory interface from that factory. A failure in
  // either step returns its code.
  uvo::result_t result = module_->GetObjectFactory(
      host_.locator.Get(), cf::services::anti_phishing::kAntiPhishingClassId, factory.Receive());
  if (result < 0) return result;
  return factory->CreateInstance(host_.locator.Get(), IAntiPhishingServiceFactory::kIid,
                                 out->ReceiveVoid());
}

std::string DefaultModulePath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "libpelmix.so";
  // For a binary at /usr/local/bin/tool this gives /usr/local/lib/libpelmix.so. When the link
  // cannot be read, the bare library name is returned instead.
  return (self.parent_path() / ".." / "lib" / "libpelmix.so").lexically_normal().string();
}

std::vector<std::filesystem::path> DefaultKnowledgeBaseCandidates(
    const std::filesystem::path& binDir) {
  // For binDir /usr/local/bin the candidates are /usr/local/share/pelmix/default.kb, then
  // /usr/local/default.kb.
  const std::filesystem::path prefix = binDir / "..";
  return {(prefix / "share" / "pelmix" / kDefaultKnowledgeBaseName).lexically_normal(),
          (prefix / kDefaultKnowledgeBaseName).lexically_normal()};
}

std::string DefaultKnowledgeBase() {
  const char* named = std::getenv(kKnowledgeBaseVariable);
  // An empty variable counts as unset.
  if (named != nullptr && *named != '\0') return named;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without our own location there is no default; the name alone makes a clear open error.
  if (error) return kDefaultKnowledgeBaseName;
  const std::vector<std::filesystem::path> candidates =
      DefaultKnowledgeBaseCandidates(self.parent_path());
  for (const std::filesystem::path& candidate : candidates) {
    // Each check reuses the error code, and a check that fails simply moves on to the next
    // candidate.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  }
  // When no candidate exists, the last one is returned so that the open error names a concrete
  // path.
  return candidates.back().string();
}

std::string DescribeResult(uvo::result_t code) {
  // The code is reinterpreted as unsigned so that negative failure codes print as their full
  // 32-bit hex value.
  return uvo::HexCode(static_cast<std::uint32_t>(code)) + " (" +
         uvo::ToUtf8(uvo::ResultMessage(code)) + ")";
}

}  // namespace pelmix::hostkit
