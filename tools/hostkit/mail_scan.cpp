/*
 * Feeds one mail message to a module mail session and collects its judgement. ScanMessage creates
 * a session with a thread-local trace capture open, then runs the MIME walk with a SessionSink.
 * The sink forwards the top-level subject, text parts, images, attachments and non-empty URLs to
 * the session, and records only the first call that returns a negative code. After the walk,
 * failures are reported in order: an unreadable message, then the sink's first failed call, then
 * any failure from AskRecords. The captured trace supplies both failure details and, when asked
 * for, the feature vector.
 */
#include "tools/hostkit/mail_scan.h"

#include "host/stream.h"
#include "host/tracer.h"
#include "tools/mail/message_walk.h"

namespace pelmix::hostkit {
namespace {

using namespace cf::services::anti_phishing;

// Hands `data` to `call` as a stream without copying it: the walk owns the bytes for as long
// as the call lasts, and the stream is detached when it returns.
template <class Call>
uvo::result_t Lend(std::string_view data, Call call) {
  const uvo::Ptr<host::BorrowedStream> stream = host::BorrowedStream::Create(data);
  const uvo::result_t result = call(stream.Get());
  // Detaching after the call returns stops the stream from referring to `data` once the caller's
  // bytes may be gone.
  stream->Detach();
  return result;
}

// Hands every part the walk reports to the session; the first failing call is kept.
class SessionSink final : public mail::MessageSink {
 public:
  explicit SessionSink(IMailSession& session) : session_(session) {}

  void Subject(std::string_view subject, int depth) override {
    if (depth != 0) return;  // a forwarded message's subject is part of its body
    // The subject and other text are copied into std::string because the session takes
    // NUL-terminated strings, and a string_view does not guarantee a terminator.
    const std::string text(subject);
    Keep("SetMessageSubject", session_.SetMessageSubject(text.c_str()));
  }
  void Text(std::string_view data, const mail::PartInfo&) override {
    Keep("AddText", Lend(data, [&](uvo::IStream* s) { return session_.AddText(s); }));
  }
  void Image(std::string_view data, const mail::PartInfo&) override {
    Keep("AddImage", Lend(data, [&](uvo::IStream* s) { return session_.AddImage(s); }));
  }
  void Attachment(std::string_view name, std::string_view data,
                  const mail::PartInfo& part) override {
    const std::string n(name), type(part.contentType);
    Keep("AddAttachment", Lend(data, [&](uvo::IStream* s) {
           return session_.AddAttachment(n.c_str(), type.c_str(), s);
         }));
  }
  void Url(std::string_view url) override {
    if (url.empty()) return;
    const std::string u(url);
    // The session's white-list answer is received but not used here.
    bool white = false;
    Keep("AddUrl", session_.AddUrl(u.c_str(), &white));
  }

  const char* failedCall = nullptr;
  uvo::result_t failure = 0;

 private:
  // Only negative codes count as failures, and later failures never replace the first one, so the
  // error names the earliest call that went wrong.
  void Keep(const char* call, uvo::result_t code) {
    if (code < 0 && failedCall == nullptr) {
      failedCall = call;
      failure = code;
    }
  }
  IMailSession& session_;
};

}  // namespace

Judgement ScanMessage(IMailSessionFactory& sessions, const mail::MessageBuffer& message,
                      const MailScanOptions& options) {
  Judgement result;
  // With features requested, the capture keeps lines up to the mail-features level, which still
  // includes failure lines; otherwise it keeps only failure lines.
  host::Tracer::ThreadCapture capture(options.features ? kMailFeaturesTraceLevel
                                                       : kFailureTraceLevel);
  const SessionSettings settings{options.level};
  uvo::Ptr<IMailSession> session;
  uvo::result_t code = sessions.CreateSession(&settings, session.Receive());
  if (code < 0) {
    result.error = Failure("no session", code, capture.Take());
    return result;
  }
  SessionSink sink(*session.Get());
  const mail::WalkReport report = mail::WalkMessage(message, sink);
  // An unreadable message is reported before any session call failure, even if some parts were
  // already handed over.
  if (!report.readable) {
    result.error = "unreadable message: " + report.error;
    return result;
  }
  if (sink.failedCall != nullptr) {
    result.error = Failure(sink.failedCall, sink.failure, capture.Take());
    return result;
  }
  // AskRecords reads the verdict into result and returns false when it has already set an error.
  // The features are taken from the capture only after it succeeds.
  if (!AskRecords(*session.Get(), capture, result)) return result;
  if (options.features) result.features = FeaturesOf(capture.Take(), kMailFeaturesTraceLevel);
  return result;
}

}  // namespace pelmix::hostkit
