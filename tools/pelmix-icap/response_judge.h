// One HTTP response judged as its body arrives, apart from any ICAP server: the body decoded
// (body_decoder.h) into a web session of the module, on the URL that fetched it, exactly as
// `pelmix scan --url URL` judges the same bytes; then what the proxy must do with it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tools/hostkit/page_scan.h"
#include "tools/pelmix-icap/body_decoder.h"
#include "tools/pelmix-icap/settings.h"
#include "tools/servekit/service_holder.h"

namespace pelmix::icap {

inline constexpr char kVerdictHeader[] = "X-Pelmix-Verdict";

struct Outcome {
  bool block = false;  // replace the response with `page` (403)
  std::string page;    // the block page
  std::string header;  // the X-Pelmix-Verdict value to add; empty for none
  bool judged = false;
  bool phishing = false;
  std::string failure;  // why the response could not be judged; empty when it was
};

class ResponseJudge {
 public:
  ResponseJudge(std::shared_ptr<const servekit::ServingService> service, const Settings& settings,
                std::string url, Encoding encoding);

  // Takes the next bytes of the body as they came (still encoded). True once the scan
  // budget (decoded) or the hold budget (raw) is spent: the verdict is due now, and the rest
  // of the body passes unread.
  bool Take(std::string_view encoded);
  // The verdict on what was taken, and what the proxy must do. Call once.
  Outcome Finish();
  std::size_t Decoded() const { return decoder_.Decoded(); }

 private:
  std::shared_ptr<const servekit::ServingService> service_;
  const Settings& settings_;
  std::string url_;
  hostkit::PageJudgement judgement_;
  BodyDecoder decoder_;
  std::size_t taken_ = 0;  // encoded bytes: a stream that decodes to little still ends
  bool spent_ = false;
};

// The outcome for a host on the deny list: blocked unread.
Outcome Denied(const Settings& settings, const std::string& url);
// The outcome for a response that could not be judged: passed and tagged "unchecked", or
// blocked when the settings fail closed.
Outcome Unchecked(const Settings& settings, const std::string& url, const std::string& why);

// The block page: self-contained HTML (no script, nothing loaded) naming `organisation`
// (may be empty) and the page's host, everything escaped.
std::string BlockPage(const std::string& url, const std::string& organisation,
                      const std::string& why);

}  // namespace pelmix::icap
