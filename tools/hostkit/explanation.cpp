/*
 * Loads the web and mail models and an evidence finder from one knowledge-base file. It explains a
 * verdict by zeroing each nonzero feature in turn and measuring how that moves the model's first
 * two outputs relative to (1, 1). VectorOf turns a list of texts into a feature vector for
 * Explain. Radius and Explain need Load to have succeeded.
 */
#include "tools/hostkit/explanation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include "engine/features/feature_layout.h"
#include "engine/kb/kb_loader.h"
#include "engine/kb/packed_file.h"
#include "engine/kb/simple_solver.h"
#include "engine/kb/web_checker_v3_data.h"
#include "host/stream.h"
#include "internal/helpers/io_adapters/antiphishing_io_adapter.h"
#include "tools/hostkit/evidence.h"
#include "tools/hostkit/feature_meaning.h"
#include "tools/hostkit/lexicon_index.h"

namespace pelmix::hostkit {

Explainer::Explainer() = default;
Explainer::~Explainer() = default;

std::unique_ptr<Explainer> Explainer::Load(const std::string& path, std::string* error) {
  std::string why;
  // The file is opened twice. This first handle backs the packed container that both solvers and
  // the lexicon read; the second feeds loaders_misc::load.
  const auto file = host::FileStream::Open(path, &why);
  if (!file) {
    *error = why;
    return nullptr;
  }
  try {
    auto container = std::make_shared<ap::PackedFile>(
        std::make_shared<cf::adapters::AntiphishingIOAdapter>(file.Get()));
    std::unique_ptr<Explainer> explainer(new Explainer());
    explainer->web_ = std::make_unique<loaders_misc::SimpleSolver>(
        loaders_misc::kWebFlowEntry, container, html_features::kWebVectorSize);
    explainer->mail_ = std::make_unique<loaders_misc::SimpleSolver>(
        loaders_misc::kMailFlowEntry, container, html_features::kMailVectorSize);
    // The knowledge the evidence is found with, and the lexicon text that names its words.
    const auto again = host::FileStream::Open(path, &why);
    if (!again) throw std::runtime_error(why);
    auto knowledge = std::make_shared<WebCheckerV3Data>();
    loaders_misc::load(*knowledge,
                       std::make_shared<cf::adapters::AntiphishingIOAdapter>(again.Get()));
    auto lexicon = std::make_shared<LexiconIndex>();
    if (!lexicon->Build(LexiconIndex::ReadLexicon(*container), knowledge->lexemes, &why))
      throw std::runtime_error(why);
    explainer->evidence_ =
        std::make_unique<EvidenceFinder>(std::move(knowledge), std::move(lexicon));
    return explainer;
  } catch (const std::exception& e) {
    *error = path + ": " + e.what();
    return nullptr;
  }
}

double Explainer::Radius(const std::vector<float>& vector, bool mail) const {
  const loaders_misc::SimpleSolver& solver = mail ? *mail_ : *web_;
  std::vector<float> outputs;
  try {
    // Mail vectors go to the mail solver; all others go to the web solver.
    solver.model().calc(vector, outputs);
  } catch (const std::exception&) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (outputs.size() < 2) return std::numeric_limits<double>::quiet_NaN();
  // The result is the distance of (outputs[0], outputs[1]) from (1, 1). Outputs (0.8, 0.4) give
  // sqrt(0.2² + 0.6²) ≈ 0.632.
  const double a = 1.0 - outputs[0], b = 1.0 - outputs[1];
  return std::sqrt(a * a + b * b);
}

std::vector<Reason> Explainer::Explain(const std::vector<float>& vector, bool mail, bool phishing,
                                       std::size_t count) const {
  std::vector<Reason> reasons;
  const double radius = Radius(vector, mail);
  // Without a base radius there is nothing to compare against, so no reasons are returned.
  if (std::isnan(radius)) return reasons;
  std::vector<float> moved = vector;
  for (std::size_t i = 0; i < vector.size(); ++i) {
    if (vector[i] == 0.0f) continue;  // already neutral: no effect
    moved[i] = 0.0f;
    // This costs one model evaluation per nonzero feature. A base radius of 0.3 that rises to 0.5
    // when the feature is zeroed gives an effect of 0.2. That feature pulled the outputs toward
    // (1, 1), so it counts for a phishing verdict.
    const double effect = Radius(moved, mail) - radius;
    moved[i] = vector[i];
    // Towards the verdict: a phishing verdict's reasons brought the outputs nearer (1, 1).
    if (std::isnan(effect) || (phishing ? effect <= 0 : effect >= 0)) continue;
    reasons.push_back(
        {i, html_features::FeatureName(i, mail), FeatureMeaning(i, mail), vector[i], effect});
  }
  // Reasons are ranked by size of effect; the stable sort keeps feature order among ties.
  std::stable_sort(reasons.begin(), reasons.end(), [](const Reason& a, const Reason& b) {
    return std::fabs(a.effect) > std::fabs(b.effect);
  });
  if (reasons.size() > count) reasons.resize(count);
  return reasons;
}

std::optional<std::vector<float>> VectorOf(const std::optional<std::vector<std::string>>& texts) {
  if (!texts) return std::nullopt;
  std::vector<float> vector;
  vector.reserve(texts->size());
  for (const std::string& text : *texts) {
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // One text that is not wholly a number voids the whole vector: an empty string, a leading '+'
    // or trailing blanks all fail. An empty list gives an empty vector.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    vector.push_back(value);
  }
  return vector;
}

}  // namespace pelmix::hostkit
