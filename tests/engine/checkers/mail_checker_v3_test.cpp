// The mail checker on the example knowledge base: how the parts of a message reach the page
// features, each ending where it ends.
#include "engine/checkers/mail_checker_v3.h"

#include <gtest/gtest.h>

#include "engine/checkers/check_factory_v3.h"
#include "engine/features/feature_layout.h"
#include "host/stream.h"
#include "internal/helpers/io_adapters/antiphishing_io_adapter.h"
#include "tests/support/example_kb.h"

namespace easy3_impl {
namespace {

using namespace html_features;

std::shared_ptr<const WebCheckerV3Data> Example() {
  static const std::shared_ptr<const WebCheckerV3Data> knowledge = [] {
    auto stream = pelmix::host::MemoryStream::Create(
        service_test::Pack(service_test::ExampleEntries()));
    CheckFactoryV3 factory(std::make_shared<cf::adapters::AntiphishingIOAdapter>(stream.Get()));
    return factory.knowledge();
  }();
  return knowledge;
}

// The vector judged after the given text parts.
std::vector<float> Judged(const std::vector<std::string>& parts) {
  MailCheckerV3 checker(Example(), [] { return std::uint64_t{0}; });
  for (const std::string& part : parts) checker.AddText(part.data(), part.size());
  ap::easy2::EngineVerdict verdict;
  checker.GetVerdict(verdict);
  std::vector<float> vector;
  EXPECT_TRUE(checker.LastFeatures(vector));
  EXPECT_EQ(vector.size(), kMailVectorSize);
  return vector;
}

float Total(const std::vector<float>& v, int code) {
  float t = 0;
  for (std::size_t s = 0; s < kSegmentCount; ++s) t += v.at(SegmentBin(s, code));
  return t;
}

float Phrases(const std::vector<float>& v) {
  return Total(v, kEvPhrase) + Total(v, kEvPhrase + 1) + Total(v, kEvPhrase + 2);
}

TEST(MailCheckerV3, APartsLastWordsCountAndEndWithIt) {
  // An HTML part whose words follow its last flushing tag, and a plain part.
  EXPECT_EQ(Phrases(Judged({"<p>Verify your account now</p>"})), 40.0f);
  EXPECT_EQ(Phrases(Judged({"Verify your account"})), 40.0f);
  // A part's last word does not run on into the next part's first.
  EXPECT_EQ(Total(Judged({"pay", "pal", " now"}), kEvTextOrg), 0.0f);
  EXPECT_GT(Total(Judged({"paypal"}), kEvTextOrg), 0.0f);
  EXPECT_EQ(Total(Judged({"<p>pay", "pal</p>", " now"}), kEvTextOrg), 0.0f);
}

}  // namespace
}  // namespace easy3_impl
