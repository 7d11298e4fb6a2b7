/*
 * Builds a candidate service, gets its web and mail session factories, then judges a fixed probe
 * page to learn its stamp; only after all of that succeeds is it published as current. Loads run
 * one at a time under loading_, while Current copies the shared pointer under mutex_, so readers
 * keep the service they hold after a swap. StartServing makes the module host first and then runs
 * the first Load.
 */
#include "tools/servekit/service_holder.h"

#include "host/tracer.h"
#include "tools/servekit/log.h"

namespace pelmix::servekit {
namespace {

using namespace cf::services::anti_phishing;
using hostkit::LoadFailure;
using hostkit::LoadFailureKind;

constexpr char kProbeUrl[] = "http://localhost/";
constexpr char kProbePage[] = "<html><head><title>probe</title></head><body></body></html>";

}  // namespace

ServiceHolder::ServiceHolder(hostkit::ModuleHost& host, std::string kbPath, bool explain)
    : host_(host), kbPath_(std::move(kbPath)), explain_(explain) {}

std::optional<LoadFailure> ServiceHolder::Load() {
  // A lock of its own, so that Current() is not held up while a load runs.
  std::lock_guard<std::mutex> one(loading_);
  auto loaded = std::make_shared<ServingService>();
  loaded->kbPath = kbPath_;
  // This failure returns before the capture below starts, so no captured lines come with it.
  if (auto failure = hostkit::CreateService(host_, kbPath_, loaded->service)) return failure;

  // The module's lines about this load stay with it rather than piling up in the tracer.
  host::Tracer::ThreadCapture capture(kFailureTraceLevel);
  // Each refusal names the path, the step that failed and the result code, with the module's lines
  // captured since the capture began.
  const auto refused = [&](const std::string& what, uvo::result_t code) {
    return LoadFailure{LoadFailureKind::kServiceRefused,
                       kbPath_ + ": " + what + ": " + hostkit::DescribeResult(code),
                       hostkit::FailureLines(capture.Take())};
  };
  uvo::result_t code = loaded->service->GetHttpSessionFactory(loaded->web.Receive());
  // A negative result code is a failure; zero and above pass.
  if (code < 0) return refused("no web session factory", code);
  code = loaded->service->GetMailSessionFactory(loaded->mail.Receive());
  if (code < 0) return refused("no mail session factory", code);

  // A page judged end to end proves the service works and tells its knowledge-base stamp.
  uvo::Ptr<IHttpSession> probe;
  const SessionSettings settings{2};
  const SessionParamList none{nullptr, nullptr};
  code = loaded->web->CreateSession(&settings, kProbeUrl, &none, probe.Receive());
  if (code >= 0) {
    // sizeof counts the terminating NUL, which "- 1" leaves out of the page.
    code = probe->AppendHtml({kProbePage, kProbePage + sizeof kProbePage - 1});
  }
  HeuristicVerdictInfo info{};
  if (code >= 0) code = probe->GetHeuristicVerdictInfo(&info);
  if (code < 0) return refused("the probe page could not be judged", code);
  // This stamp from the probe is the one Reload and StartServing log.
  loaded->dbstamp = info.dbstamp;
  loaded->loadedAt = std::chrono::system_clock::now();
  if (explain_) {
    std::string why;
    loaded->explainer = hostkit::Explainer::Load(kbPath_, &why);
    // A missing explainer is only logged: the load still succeeds, without reasons.
    if (!loaded->explainer) Log("verdicts cannot be explained: " + why);
  }

  // Reached only on success; every failure above returns before this, so current_ keeps the
  // previous service.
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = std::move(loaded);
  return std::nullopt;
}

std::shared_ptr<const ServingService> ServiceHolder::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

std::optional<LoadFailure> StartServing(const std::string& module, const std::string& kb,
                                        ServingHost& out, bool explain) {
  out.kbPath = kb.empty() ? hostkit::DefaultKnowledgeBase() : kb;
  out.modulePath = module.empty() ? hostkit::DefaultModulePath() : module;
  try {
    // A module that cannot be loaded throws here, and that becomes a kModuleMissing failure with
    // no lines.
    out.host = std::make_unique<hostkit::ModuleHost>(hostkit::HostOptions{out.modulePath, {}});
  } catch (const std::exception& e) {
    return LoadFailure{LoadFailureKind::kModuleMissing,
                       std::string("the module cannot be loaded: ") + e.what(),
                       {}};
  }
  out.services = std::make_unique<ServiceHolder>(*out.host, out.kbPath, explain);
  // out.services is set even when this first Load fails, and its Current() stays null then.
  if (auto failure = out.services->Load()) return failure;
  Log("knowledge base " + out.kbPath + " loaded, stamp " +
      std::to_string(out.services->Current()->dbstamp));
  return std::nullopt;
}

}  // namespace pelmix::servekit
