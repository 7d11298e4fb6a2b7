/*
 * Runs one page through the checker. Chunks go through the decrunch pipeline into the feature
 * extractor unless the page URL is trusted. The decision is computed lazily and cached in decided_
 * until new bytes arrive. GetVerdict reuses that cached decision and applies the loud draw to a
 * fresh copy on every call. Decided either forces a phishing verdict for categorised pages or asks
 * the decision model, which pulls features through GetFeatures.
 */
#include "engine/checkers/web_checker_v3.h"

#include <vector>

#include "engine/features/feature_layout.h"
#include "engine/kb/kb_loader.h"

namespace easy3_impl {

// Members are built in declaration order, and each later one is constructed from an earlier one.
// data_ must hold the moved pointer before whiteDomains_ reads through it, and the extractor must
// exist before the pipeline that feeds it.
WebCheckerV3::WebCheckerV3(std::shared_ptr<const WebCheckerV3Data> data, const std::string& url,
                           FileTimeClock clock)
    : data_(std::move(data)),
      whiteDomains_(*data_->whiteDomains, data_->shareLinks, data_->categorisedHosts),
      features_(url, whiteDomains_, data_->lexemes),
      pipeline_(features_, false),
      clock_(clock) {}

WebCheckerV3::~WebCheckerV3() = default;

void WebCheckerV3::SetParameter(const std::string&, const std::string&) {}

void WebCheckerV3::AppendData(const char* data, std::size_t length) {
  // A trusted page's bytes never reach the pipeline, so its byteCount leaves them out.
  if (features_.trusted()) return;
  // New bytes can change the features, so the cached decision is dropped and the next GetVerdict
  // recomputes it.
  decided_.reset();
  pipeline_.feed(data, length);
}

void WebCheckerV3::AppendStream(std::shared_ptr<ap::ReadableFileI> stream) {
  std::vector<char> piece(kStreamPieceSize);
  for (;;) {
    const std::int64_t got = stream->file_read(piece.data(), piece.size());
    // A zero or negative read ends the loop, whether the stream ended or failed.
    if (got <= 0) break;
    AppendData(piece.data(), static_cast<std::size_t>(got));
  }
  stream.reset();
}

void WebCheckerV3::SetExtHandler(ExtHandlerI*) {}

bool WebCheckerV3::LastFeatures(std::vector<float>& vector) const {
  vector = lastFeatures_;
  // judged_ is true only if the latest Decided run computed features. Otherwise the vector holds
  // whatever an earlier run left, which may be empty.
  return judged_;
}

void WebCheckerV3::GetFeatures(std::string& target, std::vector<float>& vector) {
  // Asking for the verdict ends the page: text after its last flushing tag counts too.
  pipeline_.finish();
  features_.GetVector(target, vector, pipeline_.byteCount());
  lastFeatures_ = vector;
  judged_ = true;
}

void WebCheckerV3::GetVerdict(ap::easy2::EngineVerdict& out) {
  const ap::EngineConfig& config = data_->config;
  // A verdict and its details asked for together share one Decided run.
  if (!decided_) decided_ = Decided();
  ap::easy2::EngineVerdict verdict = *decided_;
  // The loud draw is taken at every asking, as it always was; only what it draws over is kept.
  if (!features_.pageCategorised() && !features_.trusted() && !pipeline_.jsonAccepted() &&
      LoudDrawSaysQuiet(config.web, pipeline_.byteCount(), clock_)) {
    // Only the copy is changed, so the cached decision stays as the model left it for the next
    // asking.
    verdict.quiet = true;
  }
  out = std::move(verdict);
}

ap::easy2::EngineVerdict WebCheckerV3::Decided() {
  const ap::EngineConfig& config = data_->config;
  // Cleared here so that LastFeatures reports true only when this run reaches GetFeatures.
  judged_ = false;
  const FeatureSource source = [this](std::string& target, std::vector<float>& vector) {
    GetFeatures(target, vector);
  };

  // Pages the knowledge base lists as known phishing are blocked whatever the model says,
  // even on a white domain.
  if (features_.pageCategorised()) {
    ap::easy2::EngineVerdict verdict;
    verdict.stampWords = {0, config.dbstamp, 0, 0};
    // Trusted pages skip extraction, so target holds only the suffix and judged_ stays false.
    if (!features_.trusted()) {
      std::vector<float> vector;
      GetFeatures(verdict.target, vector);
    }
    verdict.quiet = false;
    verdict.phishing = true;
    verdict.weight = 1.0f;
    verdict.target += "|c";
    return verdict;
  }

  ap::easy2::EngineVerdict verdict = Decide({.channel = config.web,
                                             .solver = data_->webSolver.get(),
                                             .dbstamp = config.dbstamp,
                                             .trusted = features_.trusted(),
                                             .features = source});
  // When the JSON rule accepts the page, the model's verdict is kept but made quiet, and the
  // target is marked with "|j".
  if (!features_.trusted() && pipeline_.jsonAccepted()) {
    verdict.quiet = true;
    verdict.target += "|j";
  }
  return verdict;
}

}  // namespace easy3_impl
