/*
 * Drives one response through a BodyDecoder into a hostkit page judgement and turns the result
 * into an Outcome for the proxy. Take feeds each raw chunk to the decoder, whose sink appends
 * decoded text to the judgement, and reports when reading should stop. Finish then closes the
 * judgement once. Decoder and judgement errors both become an Unchecked outcome, and Denied and
 * BlockPage build the deny-list outcome and the 403 page.
 */
#include "tools/pelmix-icap/response_judge.h"

#include <algorithm>

#include "tools/hostkit/report.h"
#include "tools/hostkit/verdict_header.h"

namespace pelmix::icap {
namespace {

// Only the level is carried over, and other scan options keep their defaults.
hostkit::PageScanOptions ScanOptions(const Settings& settings) {
  hostkit::PageScanOptions options;
  options.level = settings.level;
  return options;
}

}  // namespace

// Members start in declaration order, so judgement_ reads url_ and service_ after they are set,
// since url was moved away. settings_ is a reference, so the Settings must outlive this judge.
ResponseJudge::ResponseJudge(std::shared_ptr<const servekit::ServingService> service,
                             const Settings& settings, std::string url, Encoding encoding)
    : service_(std::move(service)),
      settings_(settings),
      url_(std::move(url)),
      judgement_(*service_->web.Get(), url_, ScanOptions(settings)),
      decoder_(encoding, settings.scanBytes) {}

bool ResponseJudge::Take(std::string_view encoded) {
  // After the budget is spent, later chunks are ignored and true is returned again.
  if (spent_) return true;
  // Raw bytes are counted before decoding. With holdBytes 60 KiB and scanBytes 2 MiB, the stop
  // comes at 60 KiB received, however little they decode to.
  taken_ += encoded.size();
  // Feed's return value is not used, and a failure is seen through Error() below.
  decoder_.Feed(encoded, [&](std::string_view decoded) { judgement_.Append(decoded); });
  spent_ = decoder_.Full() || !decoder_.Error().empty() ||
           taken_ >= std::min(settings_.scanBytes, settings_.holdBytes);
  return spent_;
}

Outcome ResponseJudge::Finish() {
  hostkit::Judgement judged = judgement_.Finish();
  // The judgement is finished first in every case, and a decoder error outranks one from the
  // judgement.
  if (!decoder_.Error().empty()) return Unchecked(settings_, url_, decoder_.Error());
  if (!judged.error.empty()) return Unchecked(settings_, url_, judged.error);
  Outcome out;
  out.judged = true;
  out.phishing = judged.phishing;
  const std::string value = hostkit::VerdictValue(judged);
  // A clean page under kBlock gets no header, and phishing under kTag is only tagged.
  if (judged.phishing && settings_.action == Action::kBlock) {
    out.block = true;
    out.header = value;
    // Only the part of target before the first '|' is named, and the whole target is used when it
    // has none.
    out.page = BlockPage(url_, judged.target.substr(0, judged.target.find('|')),
                         "it imitates another site to take what you type");
  } else if (settings_.action == Action::kTag) {
    out.header = value;
  }
  return out;
}

// The settings are not consulted, and judged stays false.
Outcome Denied(const Settings&, const std::string& url) {
  Outcome out;
  out.block = true;
  out.header = "blocked; reason=deny-list";
  out.page = BlockPage(url, "", "its host is on this proxy's deny list");
  return out;
}

Outcome Unchecked(const Settings& settings, const std::string& url, const std::string& why) {
  Outcome out;
  // The "unchecked" tag is set whether the response then passes or is blocked.
  out.failure = why;
  out.header = "unchecked";
  if (settings.failClosed) {
    out.block = true;
    out.page = BlockPage(url, "", "it could not be checked");
  }
  return out;
}

std::string BlockPage(const std::string& url, const std::string& organisation,
                      const std::string& why) {
  // When no host can be taken from the URL, the whole URL is shown instead.
  const std::string host = HostOf(url);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n<title>Page blocked</title>\n<style>"
      "body{font:16px/1.5 system-ui,sans-serif;max-width:40em;margin:3em auto;padding:0 1em;"
      "color:#1d1d1f}h1{color:#b00020}code{overflow-wrap:anywhere}</style></head>\n<body>\n"
      "<h1>This page was blocked</h1>\n<p>The page at <code>" +
      hostkit::EscapeHtml(host.empty() ? url : host) + "</code> was blocked because " +
      hostkit::EscapeHtml(why) + ".</p>\n";
  if (!organisation.empty()) {
    page += "<p>It looks like a page of <strong>" + hostkit::EscapeHtml(organisation) +
            "</strong>, but it is not on " + hostkit::EscapeHtml(organisation) +
            "'s own site. Do not enter passwords, card numbers or other details here.</p>\n";
  }
  page += "<p>If you think this is a mistake, tell your administrator the address:<br><code>" +
          hostkit::EscapeHtml(url) + "</code></p>\n<p><small>pelmix</small></p>\n</body></html>\n";
  return page;
}

}  // namespace pelmix::icap
