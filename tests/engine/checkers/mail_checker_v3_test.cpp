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
    auto stream =
        pelmix::host::MemoryStream::Create(service_test::Pack(service_test::ExampleEntries()));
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

// A message handed over in two rounds, asked after each: the second verdict judges everything
// added so far, exactly as a fresh checker given all of it at once.
TEST(MailCheckerV3, AskedTwiceJudgesEverythingAddedSoFar) {
  const std::string first =
      "<p>Dear customer <a href=\"http://paypa1-login.example/a\">here</a></p>";
  const std::string later =
      "<p>Sign in <a href=\"http://secure-paypal.example/b\">now</a> "
      "<a href=\"http://third.example/c\">or here</a></p>";
  const auto feed = [](MailCheckerV3& checker, const std::string& html, const std::string& url) {
    checker.AddText(html.data(), html.size());
    checker.AddUrl(url);
  };
  const auto judged = [](MailCheckerV3& checker) {
    ap::easy2::EngineVerdict verdict;
    checker.GetVerdict(verdict);
    std::vector<float> vector;
    EXPECT_TRUE(checker.LastFeatures(vector));
    return std::make_pair(verdict.weight, vector);
  };

  MailCheckerV3 twice(Example(), [] { return std::uint64_t{0}; });
  feed(twice, first, "http://one.example/x");
  const auto early = judged(twice);
  feed(twice, later, "http://two.example/y");
  const auto asked = judged(twice);

  MailCheckerV3 once(Example(), [] { return std::uint64_t{0}; });
  feed(once, first, "http://one.example/x");
  feed(once, later, "http://two.example/y");
  const auto whole = judged(once);

  ASSERT_EQ(asked.second.size(), kMailVectorSize);
  EXPECT_EQ(asked.second, whole.second);
  EXPECT_EQ(asked.first, whole.first);
  // The later link and anchor did reach the block.
  EXPECT_NE(early.second, asked.second);
  const auto linkBlock = [](const std::vector<float>& v) {
    return std::vector<float>(v.end() - kMailLinkBlockSize, v.end());
  };
  EXPECT_NE(linkBlock(early.second), linkBlock(asked.second));
}

}  // namespace
}  // namespace easy3_impl
