// The web checker on loaded knowledge: streams read in 10000-byte pieces, the verdict the same
// whatever the chunking, the loud draw through a fixed clock, trusted and categorised pages.
#include "engine/checkers/web_checker_v3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/checkers/check_factory_v3.h"
#include "engine/features/feature_layout.h"
#include "engine/kb/kb_loader.h"
#include "host/stream.h"
#include "internal/helpers/io_adapters/antiphishing_io_adapter.h"
#include "tests/support/fixed_model_kb.h"

namespace easy3_impl {
namespace {

using ap::easy2::EngineVerdict;

// Runs a new factory over the packed container, read from an in-memory stream through the adapter;
// the returned pointer alone keeps the loaded knowledge alive.
std::shared_ptr<const WebCheckerV3Data> Knowledge(const std::string& container) {
  auto stream = pelmix::host::MemoryStream::Create(container);
  CheckFactoryV3 factory(std::make_shared<cf::adapters::AntiphishingIOAdapter>(stream.Get()));
  return factory.knowledge();  // outlives the factory
}

// Built once and shared by the tests: a sign-in title, a script that writes a link, then rows that
// each hold an entity, a link to a listed host, a password field and a form posting to another
// host.
const std::string& Page() {
  static const std::string page = [] {
    std::string html =
        "<html><head><title>Sign in to your account</title><script>document.write('<a "
        "href=\"http://evil.example/x\">go</a>');</script></head><body>";
    // Rows are added until the page reaches 25000 bytes, so it ends a little past that and under
    // 30000. Three reads of 10000 then return data (10000, 10000 and the rest), and a fourth
    // returns nothing.
    for (int i = 0; html.size() < 25000; ++i) {
      html += "<p>Row " + std::to_string(i) +
              " &amp; <a href=\"https://www.paypal.com/a\">PayPal</a> password</p>"
              "<form action=\"http://collect.example/\"><input type=password></form>";
    }
    return html + "</body></html>";
  }();
  return page;
}

// Reads what it holds, recording how much was asked each time.
class RecordingStream final : public ap::ReadableFileI {
 public:
  explicit RecordingStream(std::string bytes) : bytes_(std::move(bytes)) {}
  std::int64_t file_seek(std::int64_t position) override { return at_ = position; }
  std::int64_t file_size() override { return static_cast<std::int64_t>(bytes_.size()); }
  // Records the size requested, not the size returned; once the position reaches the end it copies
  // nothing and returns 0, the empty read that ends the checker's reading.
  std::int64_t file_read(void* buffer, std::uint64_t count) override {
    asked.push_back(count);
    const std::size_t n = std::min<std::size_t>(count, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<std::int64_t>(n);
  }
  std::vector<std::uint64_t> asked;

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// Packs quiet and phishing as two digits, then weight and target: a quiet, non-phishing verdict of
// weight 0 with an empty target reads "10 0.000000 ".
std::string Describe(const EngineVerdict& v) {
  return std::to_string(v.quiet) + std::to_string(v.phishing) + " " + std::to_string(v.weight) +
         " " + v.target;
}

// The same page given whole, a byte at a time, in random chunks and as a stream must give one
// verdict and one feature vector, so no state may depend on where the data was cut.
TEST(WebCheckerV3, SameVerdictWholeByteByByteAndInRandomChunks) {
  const auto knowledge = Knowledge(service_test::Pack(service_test::ExampleEntries()));
  const std::string url = "http://login.evil.example/signin";
  WebCheckerV3 whole(knowledge, url);
  whole.AppendData(Page().data(), Page().size());
  EngineVerdict expected;
  whole.GetVerdict(expected);
  std::vector<float> expectedVector;
  ASSERT_TRUE(whole.LastFeatures(expectedVector));
  EXPECT_EQ(expectedVector.size(), loaders_misc::kWebVectorSize);

  WebCheckerV3 bytes(knowledge, url);
  for (const char& c : Page()) bytes.AppendData(&c, 1);
  std::mt19937 random(7);
  WebCheckerV3 chunks(knowledge, url);
  for (std::size_t at = 0; at < Page().size();) {
    // Chunks of 1 to 700 bytes from a fixed seed, the last one cut short so the pieces end exactly
    // at the page's end.
    const std::size_t n = std::min<std::size_t>(1 + random() % 700, Page().size() - at);
    chunks.AppendData(Page().data() + at, n);
    at += n;
  }
  auto stream = std::make_shared<RecordingStream>(Page());
  WebCheckerV3 streamed(knowledge, url);
  streamed.AppendStream(stream);
  // Pieces of 10000 bytes until a read comes back empty.
  EXPECT_EQ(stream->asked, (std::vector<std::uint64_t>{10000, 10000, 10000, 10000}));
  EXPECT_EQ(stream.use_count(), 1);  // the checker let go of it

  for (WebCheckerV3* checker : {&bytes, &chunks, &streamed}) {
    EngineVerdict verdict;
    checker->GetVerdict(verdict);
    EXPECT_EQ(Describe(verdict), Describe(expected));
    std::vector<float> vector;
    ASSERT_TRUE(checker->LastFeatures(vector));
    EXPECT_EQ(vector, expectedVector);
  }
}

TEST(WebCheckerV3, ThePagesLastWordsCount) {
  // Words after the last tag that flushes text are judged as if a break followed them.
  const auto knowledge = Knowledge(service_test::Pack(service_test::ExampleEntries()));
  const auto vectorOf = [&](const std::string& page) {
    WebCheckerV3 checker(knowledge, "http://login.evil.example/signin");
    checker.AppendData(page.data(), page.size());
    EngineVerdict verdict;
    checker.GetVerdict(verdict);
    std::vector<float> vector;
    EXPECT_TRUE(checker.LastFeatures(vector));
    // Zeroed because the pages differ in length; only the remaining features are compared.
    vector.at(html_features::kByteCount) = 0;
    return vector;
  };
  const std::vector<float> ended = vectorOf("<p>Verify your account now</p><br>");
  // Closing tags and a trailing break add nothing once the last words are flushed at the end of
  // the data; dropping words, as in the last page, does change the vector.
  EXPECT_EQ(vectorOf("<p>Verify your account now</p>"), ended);
  EXPECT_EQ(vectorOf("<p>Verify your account now"), ended);
  EXPECT_NE(vectorOf("<p>Verify your"), ended);
}

// Read by TestClock, which the checker is given as its clock; each test sets it before asking for
// a verdict.
std::uint64_t clockTime = 0;
std::uint64_t TestClock() { return clockTime; }

TEST(WebCheckerV3, LoudDrawReadsTheCheckersClock) {
  const auto knowledge =
      Knowledge(service_test::AlwaysPhishing("web_loud=1;\nweb_loud_probability=0.5;\n"));
  const std::string page = "<p>hello</p>";
  // Seeds whose draws fall on either side of 0.5, with the byte count as the XOR.
  std::uint32_t below = 0, above = 0;
  // The 12-byte page gives the XOR; seeds are tried from 1 until one draw lies at or below 0.5 and
  // another lies above it.
  for (std::uint32_t seed = 1; below == 0 || above == 0; ++seed) {
    (LoudDrawValue(seed ^ static_cast<std::uint32_t>(page.size())) > 0.5f ? above : below) = seed;
  }
  // With web_loud_probability at 0.5, the seed whose draw is at or below it leaves the verdict
  // loud, and the one above makes it quiet; both stay phishing.
  for (const auto& [seed, quiet] : {std::pair{below, false}, std::pair{above, true}}) {
    clockTime = seed;  // low half the seed, high half 0
    WebCheckerV3 checker(knowledge, "http://login.evil.example/", TestClock);
    checker.AppendData(page.data(), page.size());
    EngineVerdict verdict;
    checker.GetVerdict(verdict);
    EXPECT_TRUE(verdict.phishing);
    EXPECT_EQ(verdict.quiet, quiet) << seed;
  }
}

// Asked for its verdict and then its details, as every session asks, the checker runs the
// features and the model once; the loud draw is taken at each asking all the same, and new
// data is judged afresh.
TEST(WebCheckerV3, TheModelRunsOncePerPageTheLoudDrawAtEachAsking) {
  // Wraps the loaded solver, counts Solve calls and passes each one on unchanged; the counter is
  // mutable because Solve is const.
  class CountingSolver final : public WebCheckerV3Data::Solver {
   public:
    explicit CountingSolver(std::shared_ptr<WebCheckerV3Data::Solver> inner)
        : inner_(std::move(inner)) {}
    WebCheckerV3Data::Decision Solve(const std::vector<float>& features,
                                     const ap::ChannelConfig& thresholds) const override {
      ++calls;
      return inner_->Solve(features, thresholds);
    }
    mutable int calls = 0;

   private:
    std::shared_ptr<WebCheckerV3Data::Solver> inner_;
  };
  // This test holds the only reference to the knowledge it loaded.
  const auto knowledge = std::const_pointer_cast<WebCheckerV3Data>(
      Knowledge(service_test::AlwaysPhishing("web_loud=1;\nweb_loud_probability=0.5;\n")));
  // Installed before any checker is built, so every Solve in this test goes through the counter.
  auto counting = std::make_shared<CountingSolver>(knowledge->webSolver);
  knowledge->webSolver = counting;
  const std::string page = "<p>hello</p>";
  std::uint32_t below = 0, above = 0;
  for (std::uint32_t seed = 1; below == 0 || above == 0; ++seed) {
    (LoudDrawValue(seed ^ static_cast<std::uint32_t>(page.size())) > 0.5f ? above : below) = seed;
  }
  WebCheckerV3 checker(knowledge, "http://login.evil.example/", TestClock);
  checker.AppendData(page.data(), page.size());
  EngineVerdict first, second;
  clockTime = below;
  // Same data asked for twice under different clocks: one Solve, yet quiet follows each draw while
  // weight and target are reused.
  checker.GetVerdict(first);
  clockTime = above;
  checker.GetVerdict(second);
  EXPECT_EQ(counting->calls, 1);
  EXPECT_FALSE(first.quiet);
  EXPECT_TRUE(second.quiet);
  EXPECT_EQ(first.weight, second.weight);
  EXPECT_EQ(first.target, second.target);
  std::vector<float> vector;
  // Fetching the details after both verdicts adds no Solve, as the count of 2 below confirms.
  EXPECT_TRUE(checker.LastFeatures(vector));

  // Appending again makes the page new, so the next verdict runs the features and the solver once
  // more.
  checker.AppendData(page.data(), page.size());
  checker.GetVerdict(second);
  EXPECT_EQ(counting->calls, 2);
}

TEST(WebCheckerV3, TrustedPagesDropTheirDataCategorisedPagesAreBlocked) {
  const auto knowledge =
      Knowledge(service_test::AlwaysPhishing("web_loud=1;\nweb_loud_probability=1;\n"));
  // A listed trusted host: the verdict is quiet, not phishing, of weight 0 with no target, and
  // LastFeatures reports no vector because the page data were dropped.
  WebCheckerV3 white(knowledge, "https://www.paypal.com/signin");
  white.AppendData(Page().data(), Page().size());
  EngineVerdict verdict;
  white.GetVerdict(verdict);
  EXPECT_EQ(Describe(verdict), "10 0.000000 ");
  std::vector<float> vector;
  EXPECT_FALSE(white.LastFeatures(vector));

  // A host and path that the categorised list names: blocked at weight 1 with a target ending in
  // "|c", whatever the page holds.
  WebCheckerV3 blocked(knowledge, "http://phish.example/login/");
  blocked.AppendData(Page().data(), Page().size());
  blocked.GetVerdict(verdict);
  EXPECT_FALSE(verdict.quiet);
  EXPECT_TRUE(verdict.phishing);
  EXPECT_EQ(verdict.weight, 1.0f);
  EXPECT_EQ(verdict.target.substr(verdict.target.size() - 2), "|c");
  EXPECT_EQ(verdict.target.find("|1 1"), std::string::npos);  // the model is not asked
  EXPECT_EQ(verdict.stampWords[1], 0u);
}

}  // namespace
}  // namespace easy3_impl
