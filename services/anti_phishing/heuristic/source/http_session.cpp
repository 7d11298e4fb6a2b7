/*
 * Implements the HTTP session the host uses to check one page. Create builds it, applies the
 * host's parameters to the checker and attaches an external data handler. AppendHtml feeds page
 * bytes to the checker, and the two verdict calls answer from what the checker has seen so far.
 * Each entry point catches every exception and turns it into a result through the dispatcher,
 * naming itself by its qualified name, so no exception crosses back to the host.
 */
#include "services/anti_phishing/heuristic/source/http_session.h"

#include <cstdio>
#include <vector>

#include "framework/uvo/exception.h"
#include "framework/uvo/result.h"
#include "internal/helpers/tracer/trace_writer.h"
#include "services/anti_phishing/heuristic/source/verdict_records.h"

namespace cf::services::anti_phishing::heuristic {
namespace {

// Qualified operation names, given to the dispatcher on failure and to the trace lines of the
// verdict calls.
constexpr char kAppendHtml[] = "cf::services::anti_phishing::heuristic::HttpSession::AppendHtml";
constexpr char kGetVerdict[] = "cf::services::anti_phishing::heuristic::HttpSession::GetVerdict";
constexpr char kGetHeuristicVerdictInfo[] =
    "cf::services::anti_phishing::heuristic::HttpSession::GetHeuristicVerdictInfo";

}  // namespace

HttpSession* HttpSession::Create(uvo::IServiceLocator* locator, const std::string& prefix,
                                 std::shared_ptr<ap::easy2::WebCheckerI> checker,
                                 const SessionSettings& settings, const SessionParamList* params,
                                 std::shared_ptr<TracerHolder> tracerHolder,
                                 IHttpExternalDataSource* source) {
  UVO_CHECK(locator != nullptr);
  UVO_CHECK(tracerHolder != nullptr);
  // The Ptr holds the creation reference while setup runs; Detach() at the end passes it to the
  // caller as the raw pointer.
  auto session = uvo::Ptr<HttpSession>::Adopt(new HttpSession(locator));
  // Initialize must run first: it sets checker_, which the parameters below are applied through.
  session->Initialize(prefix, std::move(checker), settings.protectionLevel,
                      std::move(tracerHolder));
  if (params != nullptr) {
    // A reversed or half-null range would walk outside the host's list.
    UVO_CHECK((params->begin == nullptr) == (params->end == nullptr));
    UVO_CHECK(params->begin <= params->end);
    // Parameters go to the checker in list order; a repeated name is passed on each time, and for
    // the trace-features parameter the last one wins.
    for (const SessionParam* p = params->begin; p != params->end; ++p) {
      // A null name or value reads as empty, as the external data sink reads them.
      const std::string name = p->name != nullptr ? p->name : "";
      const std::string value = p->value != nullptr ? p->value : "";
      session->checker_->SetParameter(name, value);
      // Only the exact value "1" turns feature tracing on; any other value, empty included, turns
      // it off.
      if (name == kTraceFeaturesParameter) session->traceFeatures_ = value == "1";
    }
  }
  // After the parameters, when the checker is in place.
  if (source != nullptr) {
    // The session keeps the handler in extHandler_ while the checker gets only its raw pointer, so
    // the session keeps it alive for the checker.
    session->extHandler_ = std::make_shared<ExternalDataHandler>(locator, source);
    session->checker_->SetExtHandler(session->extHandler_.get());
  }
  return session.Detach();
}

HttpSession::HttpSession(uvo::IServiceLocator* locator)
    : services_(helpers::LocatorServices::From(locator)), dispatcher_(services_.tracer.Get()) {}

void HttpSession::Initialize(const std::string& prefix,
                             std::shared_ptr<ap::easy2::WebCheckerI> checker,
                             std::int32_t protectionLevel,
                             std::shared_ptr<TracerHolder> tracerHolder) {
  UVO_CHECK(!prefix.empty());
  UVO_CHECK(checker != nullptr);
  // Accepts protection levels 1 to 3 in one comparison, since levels below 1 wrap to large
  // unsigned values. Example: 0 becomes 0xFFFFFFFF and 4 becomes 3, and both fail.
  UVO_CHECK(static_cast<std::uint32_t>(protectionLevel - 1) < 3u);
  UVO_CHECK(tracerHolder != nullptr);
  prefix_ = prefix;
  checker_ = std::move(checker);
  protectionLevel_ = protectionLevel;
  tracerHolder_ = std::move(tracerHolder);
}

uvo::result_t HttpSession::AppendHtml(ByteRange html) {
  try {
    // An empty range, null or not, is a no-op reported as kFalse before the range is checked.
    if (html.begin == html.end) return uvo::kFalse;
    // A reversed or half-null range would read outside the host's memory.
    UVO_CHECK(html.begin != nullptr && html.end != nullptr && html.begin < html.end);
    // The length is the pointer difference, which the check above makes positive.
    checker_->AppendData(html.begin, static_cast<std::size_t>(html.end - html.begin));
    return uvo::kOk;
  } catch (...) {
    return dispatcher_.Dispatch(kAppendHtml);
  }
}

uvo::result_t HttpSession::GetVerdict(Verdict* out) {
  if (out == nullptr) return uvo::kErrInvalidArgument;
  try {
    // The trace context carries the tracer, prefix, operation name and protection level for the
    // verdict's record line.
    AnswerVerdict(*checker_, {services_.tracer.Get(), prefix_, kGetVerdict, protectionLevel_},
                  *out);
    return uvo::kOk;
  } catch (...) {
    return dispatcher_.Dispatch(kGetVerdict);
  }
}

uvo::result_t HttpSession::GetHeuristicVerdictInfo(HeuristicVerdictInfo* out) {
  if (out == nullptr) return uvo::kErrInvalidArgument;
  try {
    AnswerHeuristicVerdictInfo(
        *checker_, {services_.tracer.Get(), prefix_, kGetHeuristicVerdictInfo, protectionLevel_},
        services_.allocator.Get(),
        traceFeatures_ ? std::optional<int>(kWebFeaturesTraceLevel) : std::nullopt, *out);
    return uvo::kOk;
  } catch (...) {
    return dispatcher_.Dispatch(kGetHeuristicVerdictInfo);
  }
}

}  // namespace cf::services::anti_phishing::heuristic
