// The ICAP service's decisions apart from c-icap: its settings, which responses it judges,
// the host lists, and a response judged as `pelmix scan --url` judges the same bytes.
#include "tools/pelmix-icap/response_judge.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "tests/tools/pelmix/cli_runner.h"

namespace {

using namespace pelmix::icap;

TEST(IcapSettings, DirectivesAreCheckedAndBounded) {
  // ApplySetting returns an empty string when it accepts a directive and a message when it refuses
  // one. A refused value is tested only for that message.
  Settings s;
  EXPECT_EQ(ApplySetting(s, "Action", {"tag"}), "");
  EXPECT_EQ(s.action, Action::kTag);
  EXPECT_NE(ApplySetting(s, "Action", {"drop"}), "");
  EXPECT_EQ(ApplySetting(s, "OnError", {"closed"}), "");
  EXPECT_TRUE(s.failClosed);
  EXPECT_EQ(ApplySetting(s, "ScanBytes", {"4096"}), "");
  EXPECT_EQ(s.scanBytes, 4096u);
  // ScanBytes is bounded on both sides, and a unit suffix such as "12k" is refused rather than
  // read as a multiplier.
  EXPECT_NE(ApplySetting(s, "ScanBytes", {"10"}), "");
  EXPECT_NE(ApplySetting(s, "ScanBytes", {"999999999999"}), "");
  EXPECT_NE(ApplySetting(s, "ScanBytes", {"12k"}), "");
  EXPECT_NE(ApplySetting(s, "Level", {"4"}), "");
  EXPECT_NE(ApplySetting(s, "Module", {}), "");
  EXPECT_NE(ApplySetting(s, "Colour", {"red"}), "");
  // Listed hosts are lowercased and lose a trailing dot. A URL is refused as a host, and so is a
  // list longer than kMaxListedHosts.
  EXPECT_EQ(ApplySetting(s, "AllowHosts", {"Example.COM.", "intranet.example.org"}), "");
  EXPECT_EQ(s.allowHosts, (std::vector<std::string>{"example.com", "intranet.example.org"}));
  EXPECT_NE(ApplySetting(s, "DenyHosts", {"http://evil.example/"}), "");
  std::vector<std::string> many(kMaxListedHosts + 1, "a.example");
  EXPECT_NE(ApplySetting(s, "DenyHosts", many), "");
}

TEST(IcapSettings, WhatIsJudgedAndWhatTheListsSettle) {
  // The media type is compared without case and without its parameters. The "text/html-sandboxed"
  // case shows that a matching prefix is not enough.
  EXPECT_TRUE(IsJudgedType("text/html"));
  EXPECT_TRUE(IsJudgedType("Text/HTML; charset=utf-8"));
  EXPECT_TRUE(IsJudgedType("application/xhtml+xml"));
  EXPECT_FALSE(IsJudgedType("text/plain"));
  EXPECT_FALSE(IsJudgedType("image/png"));
  EXPECT_FALSE(IsJudgedType("text/html-sandboxed"));
  const std::vector<std::string> listed = {"example.com"};
  // A listed host covers its subdomains only at a label boundary. So "badexample.com" and a name
  // that merely contains the listed host are not covered.
  EXPECT_TRUE(HostListed("example.com", listed));
  EXPECT_TRUE(HostListed("WWW.Example.com.", listed));
  EXPECT_FALSE(HostListed("badexample.com", listed));
  EXPECT_FALSE(HostListed("example.com.evil.net", listed));
  // HostOf drops the user, port and path and lowercases the rest. It keeps the brackets of an IPv6
  // literal, and gives an empty string for a relative path.
  EXPECT_EQ(HostOf("http://user@Login.Example.com:8080/path?q"), "login.example.com");
  EXPECT_EQ(HostOf("https://[::1]:443/"), "[::1]");
  EXPECT_EQ(HostOf("/relative"), "");
}

// Does the same as a gzip deflate with window bits 31, but none of the zlib return codes are
// checked.
std::string Gzip(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

class ResponseJudgeTest : public pelmix::testing::CliTest {
 protected:
  // One serving host is shared by every test in the suite. A truthy result from StartServing stops
  // the suite before any test runs.
  static void SetUpTestSuite() {
    serving_ = new pelmix::servekit::ServingHost();
    ASSERT_FALSE(pelmix::servekit::StartServing(PELMIX_MODULE_PATH, PELMIX_DEFAULT_KB, *serving_));
  }
  static void TearDownTestSuite() {
    delete serving_;
    serving_ = nullptr;
  }
  // Feeds the body in chunks and stops as soon as Take returns true, which means the judge needs
  // no more. Finish then gives the outcome.
  Outcome Judge(const Settings& settings, const std::string& url, const std::string& body,
                Encoding encoding, std::size_t chunk = 1000) {
    ResponseJudge judge(serving_->services->Current(), settings, url, encoding);
    for (std::size_t at = 0; at < body.size(); at += chunk)
      if (judge.Take(std::string_view(body).substr(at, chunk))) break;
    return judge.Finish();
  }
  static pelmix::servekit::ServingHost* serving_;
};
pelmix::servekit::ServingHost* ResponseJudgeTest::serving_ = nullptr;

const std::string kPhishingUrl = "http://paypal-secure-login.example.com/signin";

// A missing example file gives an empty string, not an error.
std::string Example(const char* name) {
  std::ifstream in(std::string(PELMIX_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The verdict equals the CLI's on the same bytes, plain or compressed, and the action
// decides what the proxy gets.
TEST_F(ResponseJudgeTest, VerdictsAreTheCliVerdictsAndTheActionDecides) {
  const std::string page = Example("phishing-page.html");
  // The CLI's own verdict on the same bytes is the reference. The test requires its exit status to
  // be 3, then takes the 8 characters after "weight=", so "weight=0.999048" gives "0.999048".
  const auto cli =
      pelmix::testing::RunCli(std::string("scan --kb ") + PELMIX_DEFAULT_KB + " --url " +
                              kPhishingUrl + " " + Write("page.html", page));
  ASSERT_EQ(cli.status, 3) << cli.out << cli.err;
  const std::string weight = cli.out.substr(cli.out.find("weight=") + 7, 8);

  Settings block;
  // Default Settings must block the phishing page, whether plain or gzipped and whatever the chunk
  // size.
  for (const Encoding encoding : {Encoding::kIdentity, Encoding::kGzip}) {
    const std::string body = encoding == Encoding::kGzip ? Gzip(page) : page;
    for (const std::size_t chunk : {1u, 100u, 100000u}) {
      const Outcome out = Judge(block, kPhishingUrl, body, encoding, chunk);
      EXPECT_TRUE(out.judged);
      EXPECT_TRUE(out.block);
      // rfind at position 0 is a starts-with check, so the header must begin with the CLI's weight
      // and the target.
      EXPECT_EQ(out.header.rfind("phishing; weight=" + weight + "; target=PayPal", 0), 0u)
          << out.header << " / " << cli.out;
      EXPECT_NE(out.page.find("PayPal"), std::string::npos);
      EXPECT_NE(out.page.find("paypal-secure-login.example.com"), std::string::npos);
    }
  }
  // Under the tag action the same page is labelled in the header but not blocked.
  Settings tag;
  tag.action = Action::kTag;
  const Outcome tagged = Judge(tag, kPhishingUrl, page, Encoding::kIdentity);
  EXPECT_FALSE(tagged.block);
  EXPECT_EQ(tagged.header.rfind("phishing; weight=", 0), 0u);
  const Outcome clean =
      Judge(block, "http://shop.example.org/", Example("clean-page.html"), Encoding::kIdentity);
  EXPECT_TRUE(clean.judged);
  EXPECT_FALSE(clean.block);
  // A clean page gets no header when the action blocks, and the header "clean" when it tags.
  EXPECT_EQ(clean.header, "");  // a clean page passes untouched when blocking
  EXPECT_EQ(Judge(tag, "http://shop.example.org/", Example("clean-page.html"), Encoding::kIdentity)
                .header,
            "clean");
}

TEST_F(ResponseJudgeTest, FailuresFailOpenOrClosedAndNeverSilently) {
  Settings open, closed;
  closed.failClosed = true;
  // 5000 bytes of 0xFF declared as gzip cannot be decoded. Failing open passes the body as
  // "unchecked" and records why, while failing closed blocks it with an explanatory page.
  const std::string broken(5000, '\xff');
  const Outcome passed = Judge(open, kPhishingUrl, broken, Encoding::kGzip);
  EXPECT_FALSE(passed.block);
  EXPECT_EQ(passed.header, "unchecked");
  EXPECT_FALSE(passed.failure.empty());
  const Outcome blocked = Judge(closed, kPhishingUrl, broken, Encoding::kGzip);
  EXPECT_TRUE(blocked.block);
  EXPECT_NE(blocked.page.find("could not be checked"), std::string::npos);
  // Denied puts the URL into its page HTML-escaped, so markup in a URL cannot enter the page.
  const Outcome denied = Denied(open, "http://evil.example/<script>");
  EXPECT_TRUE(denied.block);
  EXPECT_EQ(denied.page.find("<script>"), std::string::npos);
  EXPECT_NE(denied.page.find("&lt;script&gt;"), std::string::npos);
}

// A body past the scan budget is judged on what fits: the judge says so at once.
TEST_F(ResponseJudgeTest, TheBudgetEndsTheJudgementEarly) {
  // With scanBytes at 4096, the first 4000 bytes leave room for more. The next 4000 reach the
  // budget, and the decoded count stops at exactly 4096.
  Settings small;
  small.scanBytes = 4096;
  small.holdBytes = 1u << 20;
  ResponseJudge judge(serving_->services->Current(), small, "http://shop.example.org/",
                      Encoding::kIdentity);
  EXPECT_FALSE(judge.Take(std::string(4000, 'a')));
  EXPECT_TRUE(judge.Take(std::string(4000, 'a')));
  EXPECT_EQ(judge.Decoded(), 4096u);
  EXPECT_TRUE(judge.Finish().judged);
  // A stream that decodes to nothing still ends: empty stored deflate blocks.
  std::string empty("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  for (int i = 0; i < 2000; ++i) empty += std::string("\x00\x00\x00\xff\xff", 5);
  ResponseJudge stuffed(serving_->services->Current(), small, "http://shop.example.org/",
                        Encoding::kGzip);
  EXPECT_TRUE(stuffed.Take(empty));
  EXPECT_EQ(stuffed.Decoded(), 0u);
  // The raw bytes held for a verdict are bounded on their own too.
  Settings held;
  // With holdBytes at 2048, 2000 raw bytes are still accepted, and 100 more end the judgement.
  held.holdBytes = 2048;
  ResponseJudge hold(serving_->services->Current(), held, "http://shop.example.org/",
                     Encoding::kIdentity);
  EXPECT_FALSE(hold.Take(std::string(2000, 'a')));
  EXPECT_TRUE(hold.Take(std::string(100, 'a')));
}

}  // namespace
