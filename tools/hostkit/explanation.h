// Why the model decided as it did, computed by the host from what the module gives it: the
// feature vector a session judged, and the knowledge base's decision models run in-process.
// A feature's effect is how far the model's outputs move from the phishing corner (1, 1)
// when that one position takes its neutral value (zero: the knowledge base stores no other):
// positive when the feature pulled towards phishing, negative when it pulled towards clean.
// The reasons are the positions whose effects point the verdict's way, largest first (ties
// by position), so the same vector always gives the same reasons in the same order.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace loaders_misc {
class SimpleSolver;
}

namespace pelmix::hostkit {

// Reasons given when a caller does not say.
inline constexpr std::size_t kDefaultReasons = 5;

struct Reason {
  std::size_t position = 0;
  std::string name;     // the feature layout's name
  std::string meaning;  // what the feature means, in plain words (FeatureMeaning)
  float value = 0;
  double effect = 0;  // the radius with the neutral value less the radius with this value
};

class EvidenceFinder;

class Explainer {
 public:
  // The web and mail models of the knowledge base file at `path`, and its knowledge for the
  // evidence; null (and `error` says why) when it cannot be read or holds no such models.
  static std::unique_ptr<Explainer> Load(const std::string& path, std::string* error);
  ~Explainer();

  // The distance of the model's first two outputs from (1, 1) for `vector`; NaN when the
  // model does not take it.
  double Radius(const std::vector<float>& vector, bool mail) const;
  // At most `count` reasons for a verdict (`phishing` or clean) on `vector`.
  std::vector<Reason> Explain(const std::vector<float>& vector, bool mail, bool phishing,
                              std::size_t count = kDefaultReasons) const;
  // What a person can check behind a verdict, found with the same knowledge base.
  const EvidenceFinder& evidence() const { return *evidence_; }

 private:
  Explainer();
  std::unique_ptr<loaders_misc::SimpleSolver> web_;
  std::unique_ptr<loaders_misc::SimpleSolver> mail_;
  std::unique_ptr<EvidenceFinder> evidence_;
};

// The vector a judgement carries (its %.9g texts) as floats; null when it has none.
std::optional<std::vector<float>> VectorOf(const std::optional<std::vector<std::string>>& texts);

}  // namespace pelmix::hostkit
