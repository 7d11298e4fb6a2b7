/*
 * Judges a single page through a module HTTP session that receives the page in chunks.
 * PageJudgement owns a detached trace capture. Every call into the session (create, append, finish
 * and release) opens a Scope that attaches the capture to the current thread, so the session's
 * lines are collected even when successive calls arrive on different threads. The first failure is
 * kept in error_; after that, appends are refused and Finish reports the failure. ScanPage
 * connects this to ReadChunks and, optionally, to an in-process evidence pass over the same bytes.
 */
#include "tools/hostkit/page_scan.h"

#include "host/tracer.h"
#include "tools/hostkit/chunked_input.h"
#include "tools/hostkit/module_host.h"

namespace pelmix::hostkit {

using namespace cf::services::anti_phishing;

PageJudgement::PageJudgement(IHttpSessionFactory& sessions, const std::string& url,
                             const PageScanOptions& options)
    : capture_(options.features ? kWebFeaturesTraceLevel : kFailureTraceLevel,
               host::Tracer::ThreadCapture::Detached{}),
      features_(options.features) {
  const host::Tracer::ThreadCapture::Scope scope(capture_);
  const SessionSettings settings{options.level};
  const SessionParam asked[] = {{kTraceFeaturesParameter, "1"}};
  // The parameter list holds the trace-features request only when features are wanted; otherwise
  // it is an empty range over the same array.
  const SessionParamList params{asked, asked + (options.features ? 1 : 0)};
  const uvo::result_t code =
      sessions.CreateSession(&settings, url.c_str(), &params, session_.Receive());
  if (code < 0) {
    error_ = Failure("no session", code, capture_.Take());
    // The session is dropped on failure, and every later call checks error_ before using the
    // session.
    session_ = nullptr;
  }
}

PageJudgement::~PageJudgement() {
  // Whatever the session says as it goes is the page's, not the tracer's.
  const host::Tracer::ThreadCapture::Scope scope(capture_);
  // The session is released inside the scope so that whatever it traces while shutting down goes
  // to this page's capture.
  session_ = nullptr;
}

bool PageJudgement::Append(std::string_view chunk) {
  // The failure is sticky: once set, the session is never used again.
  if (!error_.empty()) return false;
  const host::Tracer::ThreadCapture::Scope scope(capture_);
  const uvo::result_t appended = session_->AppendHtml({chunk.data(), chunk.data() + chunk.size()});
  if (appended < 0) {
    error_ = Failure("AppendHtml", appended, capture_.Take());
    return false;
  }
  return true;
}

Judgement PageJudgement::Finish() {
  Judgement result;
  if (!error_.empty()) {
    result.error = error_;
    return result;
  }
  const host::Tracer::ThreadCapture::Scope scope(capture_);
  if (!AskRecords(*session_.Get(), capture_, result)) return result;
  if (features_) result.features = FeaturesOf(capture_.Take(), kWebFeaturesTraceLevel);
  return result;
}

Judgement ScanPage(IHttpSessionFactory& sessions, const PageInput& input,
                   const PageScanOptions& options, const EvidenceFinder* evidence) {
  if (!input.error.empty()) {
    Judgement result;
    result.error = input.error;
    return result;
  }
  PageJudgement judgement(sessions, input.url, options);
  // A session that could not be created is reported through Finish, which returns the stored
  // error.
  if (judgement.Failed()) return judgement.Finish();
  std::optional<EvidenceFinder::Page> found;
  if (evidence != nullptr) found.emplace(*evidence, input.url);
  std::string readError;
  const bool read = ReadChunks(
      {options.chunk, input.path},
      [&](std::string_view chunk) {
        // The result of Append is ignored here: after a failure Append drops the chunk, while the
        // evidence pass still receives it.
        judgement.Append(chunk);
        if (found) found->Append(chunk);
      },
      &readError);
  // A read error replaces any session verdict or session error.
  if (!read) {
    Judgement result;
    result.error = readError;
    return result;
  }
  Judgement result = judgement.Finish();
  // Evidence is attached only to a judgement that succeeded.
  if (found && result.error.empty()) result.evidence = found->Finish();
  return result;
}

}  // namespace pelmix::hostkit
