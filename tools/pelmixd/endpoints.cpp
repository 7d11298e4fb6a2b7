#include "tools/pelmixd/endpoints.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "host/tracer.h"
#include "tools/hostkit/mail_scan.h"
#include "tools/hostkit/page_scan.h"
#include "tools/mail/message_buffer.h"

namespace pelmix::pelmixd {
namespace {

// Keys in the order the API documents them.
using json = nlohmann::ordered_json;

Answer JsonAnswer(int status, const json& body) {
  Answer answer;
  answer.status = status;
  // Targets and domains come from pages; bytes that are not UTF-8 are replaced, not refused.
  answer.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return answer;
}

// The protection level of a request: ?level=1|2|3, or the configured one.
bool LevelOf(const RequestTarget& target, int fallback, int& level) {
  if (!target.Has("level")) {
    level = fallback;
    return true;
  }
  const std::string text = target.Get("level");
  if (text.size() != 1 || text[0] < '1' || text[0] > '3') return false;
  level = text[0] - '0';
  return true;
}

Answer Judged(Metrics& metrics, Endpoint endpoint, const hostkit::Judgement& result) {
  if (!result.error.empty()) {
    return ErrorAnswer(422, "the input could not be judged: " + result.error);
  }
  metrics.CountVerdict(endpoint, result.phishing);
  json answer{{"phishing", result.phishing},     {"quiet", result.quiet},
              {"weight", result.weight},         {"target", result.target},
              {"confidence", result.confidence}, {"dbstamp", result.dbstamp}};
  if (result.reasons) {
    json reasons = json::array();
    for (const hostkit::Reason& reason : *result.reasons) {
      reasons.push_back(json{{"position", reason.position},
                             {"feature", reason.name},
                             {"meaning", reason.meaning},
                             {"value", reason.value},
                             {"effect", reason.effect}});
    }
    answer["reasons"] = std::move(reasons);
  }
  if (result.evidence) {
    json evidence = json::array();
    for (const hostkit::EvidenceItem& item : result.evidence->items)
      evidence.push_back(json{{"kind", item.kind}, {"subject", item.subject}, {"text", item.text}});
    answer["evidence"] = std::move(evidence);
  }
  return JsonAnswer(200, answer);
}

// ?explain=1 asks for the reasons; anything else for none.
bool ExplainAsked(const RequestTarget& target) { return target.Get("explain") == "1"; }

// The reasons of a judgement, when they were asked for and the service can give them.
void Explained(const servekit::ServingService& service, bool asked, bool mail,
               hostkit::Judgement& judgement) {
  if (asked && service.explainer) hostkit::ExplainJudgement(*service.explainer, mail, judgement);
}

// A page is handed to its web session as it arrives; it is never held whole.
class PageReader final : public BodyReader {
 public:
  PageReader(std::shared_ptr<const servekit::ServingService> service, const std::string& url,
             const hostkit::PageScanOptions& options, Metrics& metrics, bool explain)
      : service_(std::move(service)),
        judgement_(*service_->web.Get(), url, options),
        metrics_(metrics),
        explain_(explain) {
    if (explain_ && service_->explainer) evidence_.emplace(service_->explainer->evidence(), url);
  }

  std::optional<Answer> Take(std::string_view chunk) override {
    judgement_.Append(chunk);  // a failed session drops the rest; Finish says why
    if (evidence_) evidence_->Append(chunk);
    return std::nullopt;
  }
  Answer Finish() override {
    hostkit::Judgement judged = judgement_.Finish();
    Explained(*service_, explain_, false, judged);
    if (evidence_ && judged.error.empty()) judged.evidence = evidence_->Finish();
    return Judged(metrics_, Endpoint::kWeb, judged);
  }

 private:
  // The service the request began with, kept for the session's life across a reload.
  std::shared_ptr<const servekit::ServingService> service_;
  hostkit::PageJudgement judgement_;
  std::optional<hostkit::EvidenceFinder::Page> evidence_;
  Metrics& metrics_;
  bool explain_;
};

// The MIME parser needs the message whole. Past the message budget the bytes are skipped, as
// the mail readers of the CLI skip them; the bytes kept are held against the daemon's budget
// for all messages.
class MessageReader final : public BodyReader {
 public:
  MessageReader(std::shared_ptr<const servekit::ServingService> service,
                const hostkit::MailScanOptions& options, Metrics& metrics, MemoryBudget& memory,
                bool explain)
      : service_(std::move(service)),
        options_(options),
        metrics_(metrics),
        memory_(memory),
        explain_(explain) {
    message_.index = 1;
  }
  ~MessageReader() override { memory_.Release(held_); }

  std::optional<Answer> Take(std::string_view chunk) override {
    // What the message keeps of these bytes is taken from the budget before it is kept.
    const std::size_t room = message_.budget() - std::min(message_.budget(), message_.size());
    const std::size_t kept = std::min(room, chunk.size());
    if (!memory_.Reserve(kept)) {
      Answer busy = ErrorAnswer(
          503, "the service holds as many messages as its mail-memory allows: try again", true);
      busy.retryAfter = 1;
      return busy;
    }
    held_ += kept;
    message_.Take(chunk);
    return std::nullopt;
  }

  Answer Finish() override {
    if (message_.size() == 0) return ErrorAnswer(400, "the body is empty: send the message");
    hostkit::Judgement judged = hostkit::ScanMessage(*service_->mail.Get(), message_, options_);
    if (explain_ && service_->explainer)
      hostkit::ExplainMessage(*service_->explainer, message_, judged);
    return Judged(metrics_, Endpoint::kMail, judged);
  }

 private:
  std::shared_ptr<const servekit::ServingService> service_;
  hostkit::MailScanOptions options_;
  Metrics& metrics_;
  MemoryBudget& memory_;
  mail::MessageBuffer message_;
  std::size_t held_ = 0;
  bool explain_;
};

Routed Answered(Endpoint endpoint, Answer answer) {
  Routed routed;
  routed.endpoint = endpoint;
  routed.answer = std::move(answer);
  return routed;
}

}  // namespace

Answer ErrorAnswer(int status, const std::string& error, bool close) {
  Answer answer = JsonAnswer(status, json{{"error", error}});
  answer.close = close;
  return answer;
}

const char* StatusText(int status) {
  switch (status) {
    case 404:
      return "no such endpoint";
    case 414:
      return "the request line is too long";
    case 431:
      return "the request headers are too large";
    default:
      return status < 500 ? "the request was refused" : "internal error";
  }
}

bool MemoryBudget::Reserve(std::size_t bytes) {
  std::size_t held = held_.load(std::memory_order_relaxed);
  do {
    if (bytes > limit_ - held) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

Endpoints::Endpoints(const Options& options, servekit::ServiceHolder& services, Metrics& metrics,
                     MemoryBudget& mailMemory)
    : options_(options), services_(services), metrics_(metrics), mailMemory_(mailMemory) {}

Routed Endpoints::Route(const RequestHead& head) {
  const RequestTarget target(head.target);
  const Endpoint endpoint = EndpointOf(target.path());
  if (const std::string* name = target.WithControl()) {
    return Answered(endpoint, ErrorAnswer(400,
                                          "the parameter " + *name +
                                              " holds a control character (such as %00): refused",
                                          true));
  }
  const bool post = head.method == "POST", get = head.method == "GET";
  if (post && endpoint == Endpoint::kWeb) return Web(target, head);
  if (post && endpoint == Endpoint::kMail) return Mail(target, head);
  const bool known = get && (endpoint == Endpoint::kWhite || endpoint == Endpoint::kHealth ||
                             endpoint == Endpoint::kMetrics);
  // A body where none is expected is not read: the connection ends with the answer.
  if (!known) return Answered(endpoint, ErrorAnswer(404, StatusText(404), head.hasBody));
  if (head.hasBody) {
    return Answered(endpoint, ErrorAnswer(400, "GET " + target.path() + " takes no body", true));
  }
  if (endpoint == Endpoint::kWhite) return Answered(endpoint, White(target));
  if (endpoint == Endpoint::kHealth) return Answered(endpoint, Health());
  Answer metrics;
  metrics.body = metrics_.Render();
  metrics.contentType = "text/plain; version=0.0.4";
  return Answered(endpoint, std::move(metrics));
}

// What the two judging endpoints refuse alike from the head: a form instead of the input
// itself, and a level out of range. Null when the request may go on.
std::optional<Routed> Endpoints::Refused(Endpoint endpoint, const RequestTarget& target,
                                         const RequestHead& head, const char* what,
                                         std::int32_t& level) const {
  // Multipart bodies would need the form parser; the page or message is the body itself.
  if (head.multipart) {
    return Answered(
        endpoint,
        ErrorAnswer(415, std::string("send the ") + what + " itself as the body, not a form",
                    true));
  }
  if (!LevelOf(target, options_.level, level)) {
    return Answered(endpoint, ErrorAnswer(400, "level needs 1, 2 or 3", true));
  }
  return std::nullopt;
}

Routed Endpoints::Web(const RequestTarget& target, const RequestHead& head) {
  hostkit::PageScanOptions scan;
  if (auto refused = Refused(Endpoint::kWeb, target, head, "page", scan.level)) {
    return std::move(*refused);
  }
  const std::string url = target.Get("url");
  if (url.empty()) {
    return Answered(
        Endpoint::kWeb,
        ErrorAnswer(400, "missing url: POST /v1/web?url=URL with the page as the body", true));
  }
  const bool explain = ExplainAsked(target);
  scan.features = explain;  // the session's vector, for the reasons
  Routed routed;
  routed.endpoint = Endpoint::kWeb;
  routed.body = std::make_unique<PageReader>(services_.Current(), url, scan, metrics_, explain);
  return routed;
}

Routed Endpoints::Mail(const RequestTarget& target, const RequestHead& head) {
  hostkit::MailScanOptions scan;
  if (auto refused = Refused(Endpoint::kMail, target, head, "message", scan.level)) {
    return std::move(*refused);
  }
  const bool explain = ExplainAsked(target);
  scan.features = explain;  // the session's vector, for the reasons
  Routed routed;
  routed.endpoint = Endpoint::kMail;
  routed.body =
      std::make_unique<MessageReader>(services_.Current(), scan, metrics_, mailMemory_, explain);
  return routed;
}

Answer Endpoints::White(const RequestTarget& target) {
  const std::string domain = target.Get("domain");
  if (domain.empty()) return ErrorAnswer(400, "missing domain: GET /v1/white?domain=D");
  const std::shared_ptr<const servekit::ServingService> service = services_.Current();
  host::Tracer::ThreadCapture capture(cf::services::anti_phishing::kFailureTraceLevel);
  bool white = false;
  const uvo::result_t code = service->service->IsDomainWhite(domain.c_str(), &white);
  if (code < 0) {
    return ErrorAnswer(422,
                       hostkit::Failure("the domain could not be looked up", code, capture.Take()));
  }
  return JsonAnswer(200, json{{"domain", domain}, {"white", white}, {"dbstamp", service->dbstamp}});
}

Answer Endpoints::Health() {
  const std::shared_ptr<const servekit::ServingService> service = services_.Current();
  const auto loaded =
      std::chrono::duration_cast<std::chrono::seconds>(service->loadedAt.time_since_epoch())
          .count();
  return JsonAnswer(200, json{{"status", "ok"},
                              {"kb", service->kbPath},
                              {"dbstamp", service->dbstamp},
                              {"loaded", loaded}});
}

}  // namespace pelmix::pelmixd
