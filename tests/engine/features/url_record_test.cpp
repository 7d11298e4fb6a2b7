// URL records: the URL lexemes' ASCII walk against the loader's normalisation, and the
// per-page host memo against analysing every URL afresh.
#include "engine/features/url_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/features/html_features_impl.h"
#include "engine/features/url_splitter.h"
#include "engine/kb/case_fold.h"
#include "tests/support/features_test_support.h"

namespace {

using features_test::LexemeDB;

// A run of letters and digits is looked up as the loader normalises it, whether it is
// plain ASCII (walked directly) or not.
TEST(UrlLexemes, AsciiWalkAgreesWithTheLoadersNormalisation) {
  const LexemeDB db = features_test::Lexemes(
      "paypal 50 101 0\n"
      "login 25 0 0\n"
      "stra\xc3\x9f"
      "e 13 0 0\n"
      "\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c 12 0 0\n"
      "a1 5 0 0\n");
  const std::vector<std::string> runs = {"paypal",
                                         "PayPal",
                                         "PAYPAL",
                                         "paypa",
                                         "paypall",
                                         "Login",
                                         "a1",
                                         "A1",
                                         "a",
                                         "STRASSE",
                                         "STRA\xc3\x9f"
                                         "E",
                                         "Stra\xc3\x9f"
                                         "e",
                                         "\xd0\x9f\xd0\x90\xd0\xa0\xd0\x9e\xd0\x9b\xd0\xac",
                                         "pay\xc3\xa9pal",
                                         "zz\xc3",
                                         "x\x80"};
  for (const std::string& run : runs) {
    // Only the returned flag is compared; the null pointer and zero give the call no room for
    // lexeme output.
    std::size_t none = 0;
    const bool any = html_features::TextLexemes(run, db, nullptr, 0, none);
    // The reference result normalises the whole run the way the loader does, looks the term up,
    // and counts it as found only when the table has stats for it.
    const bool expected = db.StatsOf(db.FindTerm(lex::NormalizeLine(run))) != nullptr;
    EXPECT_EQ(any, expected) << run;
  }
  // These spot checks do not go through NormalizeLine, so the loop above cannot pass with both
  // sides wrong: a mixed-case run and an upper-case non-ASCII run must match, and a
  // one-letter-short prefix must not.
  std::size_t none = 0;
  EXPECT_TRUE(html_features::TextLexemes("PayPal", db, nullptr, 0, none));
  EXPECT_TRUE(
      html_features::TextLexemes("STRA\xc3\x9f"
                                 "E",
                                 db, nullptr, 0, none));
  EXPECT_FALSE(html_features::TextLexemes("paypa", db, nullptr, 0, none));
}

// Everything of a URL record but its working strings.
std::string Describe(const html_features::UrlRecord& r) {
  // Every compared field goes into one string, so a mismatch prints all of them together.
  std::string out = std::to_string(static_cast<int>(r.parts.linkClass)) + r.parts.host + "|" +
                    r.parts.unicodeHost + "|" + r.parts.path + "|";
  // Each flag adds one character in this fixed order. For example, relative and trusted set with
  // the rest clear gives "1010000".
  for (const bool b : {r.parts.relative, r.parts.hasHost, r.trusted, r.white, r.ip, r.hostLexemes,
                       r.hostKeysKnown})
    out += b ? '1' : '0';
  out += "|" + std::to_string(r.key) + "|" + std::to_string(r.category) + "|";
  // Only the first hostKeyCount keys are included, so entries left over in a reused record are
  // never compared.
  for (std::size_t i = 0; i < r.hostKeyCount; ++i) out += std::to_string(r.hostKeys[i]) + ",";
  // std::to_string prints six decimals, so float differences smaller than that go unseen.
  for (const float f : r.hostFloats) out += std::to_string(f) + ",";
  return out;
}

// The host memo against analysing every URL afresh: random links to listed, unlisted,
// special and lexeme-bearing hosts (in both cases, as IDN and punycode), with paths under
// and beside share links, give the same records, and the memo stops growing at its limit.
TEST(HostMemo, RecordsAgreeWithAnalysingEveryUrlAfresh) {
  auto lexemes = features_test::Lexemes(features_test::kDefaultLexemes);
  auto world = features_test::DefaultWorld();
  // The paths below fall both under and beside these prefixes. For example, "/shared/doc" and
  // "/shared/" sit under paypal.com's "/shared/", and "/d/e" and "/d" sit under docs.popular.com's
  // "/d".
  world.shareLinks = {
      {"paypal.com", "/shared/"}, {"www.examplebank.com", "/"}, {"docs.popular.com", "/d"}};
  // Several hosts are one name in different spellings: mixed case, punycode, and differently
  // encoded non-ASCII forms. Private, loopback and public addresses are also included.
  static const std::vector<std::string> kHosts = {"paypal.com",
                                                  "WWW.PayPal.com",
                                                  "www.examplebank.com",
                                                  "login.examplemail.com",
                                                  "paypal.xyz",
                                                  "docs.popular.com",
                                                  "secure-login.example",
                                                  "10.0.0.1",
                                                  "192.168.1.1",
                                                  "8.8.8.8",
                                                  "[::1]",
                                                  "verify.account.example",
                                                  "b\xc3\xbc"
                                                  "cher.example",
                                                  "xn--bcher-kva.example",
                                                  "bu\xcc\x88"
                                                  "cher.example",
                                                  "unknown.example"};
  static const std::vector<std::string> kPaths = {"",   "/",    "/shared/",   "/shared/doc",
                                                  "/d", "/d/e", "/login?x=1", "/a#f"};
  // The fixed seed makes the URL sequence repeat, so a failing URL comes back on every rerun.
  std::mt19937 rng(31);
  html_features::HostMemo memo;
  // Both records are reused across calls, as they are across a page's links.
  html_features::UrlRecord withMemo, fresh;
  int hits = 0;
  for (int i = 0; i < 3000; ++i) {
    // When rng() % 4 is 0, one draw in four, the URL is scheme-relative.
    const std::string url = std::string(rng() % 4 ? "https://" : "//") +
                            kHosts[rng() % kHosts.size()] + kPaths[rng() % kPaths.size()];
    const std::size_t before = memo.size();
    html_features::AnalyseUrl(url, world, lexemes, false, withMemo, &memo);
    // A call that leaves the memo size unchanged is counted as a hit. With only sixteen hosts,
    // nearly all of the 3000 calls after the first few should be hits, hence the bound of 2500.
    hits += memo.size() == before;
    // Leaving out the memo pointer makes AnalyseUrl analyse the host afresh.
    html_features::AnalyseUrl(url, world, lexemes, false, fresh);
    ASSERT_EQ(Describe(withMemo), Describe(fresh)) << url;
  }
  EXPECT_GT(hits, 2500);
  // Past the limit new hosts are still analysed right, and not kept.
  for (std::size_t i = 0; i < html_features::kMaxRememberedHosts + 50; ++i) {
    // Each i gives a new host, so every call here would add an entry if the memo were not capped.
    const std::string url = "https://h" + std::to_string(i) + ".paypal.com/x";
    html_features::AnalyseUrl(url, world, lexemes, false, withMemo, &memo);
    html_features::AnalyseUrl(url, world, lexemes, false, fresh);
    ASSERT_EQ(Describe(withMemo), Describe(fresh)) << url;
  }
  // The earlier hosts plus kMaxRememberedHosts + 50 new ones overfill the memo, so it must end
  // exactly at its limit.
  EXPECT_EQ(memo.size(), html_features::kMaxRememberedHosts);
}

}  // namespace
