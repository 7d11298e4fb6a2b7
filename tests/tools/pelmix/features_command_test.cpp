// pelmix features and pelmix dump url: the page analysis as a user sees it.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/features/feature_layout.h"
#include "tests/tools/pelmix/cli_runner.h"

namespace {

using pelmix::testing::RunCli;

class FeaturesCommand : public pelmix::testing::CliTest {};

// Parses the floats after "vector":[ (10 characters, hence open + 10), reading a number and then a
// separator until the separator is not a comma, as at the closing ']', or a number fails to parse;
// a missing key, or "vector":null, gives an empty vector.
std::vector<float> VectorOf(const std::string& json) {
  std::vector<float> values;
  const std::size_t open = json.find("\"vector\":[");
  if (open == std::string::npos) return values;
  std::istringstream in(json.substr(open + 10));
  float v;
  char sep = ',';
  while (sep == ',' && in >> v) {
    values.push_back(v);
    in >> sep;
  }
  return values;
}

// The numbers between "[" and "]" after `key`, as written.
std::vector<std::string> NumbersAfter(const std::string& json, const std::string& key) {
  std::vector<std::string> values;
  const std::size_t open = json.find("\"" + key + "\":[");
  if (open == std::string::npos) return values;
  // Skips the key's two quotes, colon and bracket: for "vector", 6 + 4 = 10 characters past open.
  const std::size_t first = open + key.size() + 4;
  const std::size_t close = json.find(']', first);
  std::istringstream in(json.substr(first, close - first));
  // Each number keeps its printed text, so two outputs compare digit for digit, not by parsed
  // value.
  for (std::string v; std::getline(in, v, ',');) values.push_back(v);
  return values;
}

// `features` and `scan --features` print the same vector, digit for digit, on a page large
// enough that a byte count needs more than six digits.
TEST_F(FeaturesCommand, SameVectorAsTheScanRoute) {
  std::string html = "<title>PayPal</title><p>Verify your account</p><input type=password>";
  while (html.size() < 1300000) html += "<p>Lorem ipsum dolor sit amet, consectetur.</p>\n";
  const std::string page = Write("large.html", html);
  const std::string url = " --url https://paypal-login.example/signin ";
  const auto features = RunCli("features --kb " PELMIX_EXAMPLE_KB + url + page);
  const auto scan = RunCli("scan --json --features --kb " PELMIX_EXAMPLE_KB + url + page);
  ASSERT_EQ(features.status, 0) << features.err;
  const std::vector<std::string> mine = NumbersAfter(features.out, "vector");
  // The features output must hold exactly kWebVectorSize numbers and match those after "features"
  // in the scan JSON.
  ASSERT_EQ(mine.size(), html_features::kWebVectorSize) << features.out;
  EXPECT_EQ(mine, NumbersAfter(scan.out, "features"));
  // The page's exact byte count, between commas, must appear among the printed numbers.
  EXPECT_NE(features.out.find("," + std::to_string(html.size()) + ","), std::string::npos);
}

TEST_F(FeaturesCommand, WebAndMailVectorsWhateverTheChunking) {
  const std::string page =
      Write("page.html",
            "<title>PayPal</title><p>Verify your account</p><br>"
            "<a href=\"https://www.paypal.com/\">www.paypal.com</a><br><input type=password>");
  const auto whole = RunCli(
      "features --kb " PELMIX_EXAMPLE_KB " --url https://paypal-login.example/signin " + page);
  ASSERT_EQ(whole.status, 0) << whole.err;
  // The title names PayPal while the URL's host is not PayPal's own, so the target is PayPal and
  // the page is not trusted.
  EXPECT_NE(whole.out.find("\"target\":\"PayPal\",\"trusted\":false"), std::string::npos);
  const std::vector<float> web = VectorOf(whole.out);
  ASSERT_EQ(web.size(), html_features::kWebVectorSize);
  EXPECT_EQ(web[html_features::kTitleNamesOrg], 1.0f);
  const auto bytes = RunCli("features --kb " PELMIX_EXAMPLE_KB
                            " --chunk 1 --url https://paypal-login.example/signin " +
                            page);
  // One-byte chunks must give the same output as the whole file.
  EXPECT_EQ(bytes.out, whole.out);

  const auto mail = RunCli("features --kb " PELMIX_EXAMPLE_KB " --mail " + page);
  ASSERT_EQ(mail.status, 0) << mail.err;
  // With --mail and no URL, the vector has the mail length instead.
  EXPECT_EQ(VectorOf(mail.out).size(), html_features::kMailVectorSize);

  const auto named = RunCli("features --kb " PELMIX_EXAMPLE_KB
                            " --names --url https://paypal-login.example/signin " +
                            page);
  // --names prints one line per position: index, name and value, separated by tabs.
  EXPECT_NE(named.out.find("157\ttitle_names_org\t1\n"), std::string::npos);
  EXPECT_NE(named.out.find("213\thost.class_change.9\t0\n"), std::string::npos);
  // A page on its organisation's own site is trusted: the checker judges no vector.
  const auto trusted =
      RunCli("features --kb " PELMIX_EXAMPLE_KB " --url https://www.paypal.com/ " + page);
  EXPECT_EQ(trusted.status, 0);
  // On PayPal's own site the page is trusted: the vector is null, and --names prints nothing on
  // stdout and reports the trust on stderr.
  EXPECT_NE(trusted.out.find("\"trusted\":true,\"vector\":null"), std::string::npos) << trusted.out;
  const auto trustedNames =
      RunCli("features --kb " PELMIX_EXAMPLE_KB " --names --url https://www.paypal.com/ " + page);
  EXPECT_EQ(trustedNames.out, "");
  EXPECT_NE(trustedNames.err.find("trusted"), std::string::npos);
}

// Small pages on the example base, each showing one reading of the page text and links as
// `features --names` prints it: the non-zero positions before the URL floats.
TEST_F(FeaturesCommand, SmallPagesOnTheExampleBase) {
  struct Case {
    const char* html;
    // Expected lines in index order, space-separated, as the loop below rebuilds them.
    const char* positions;  // "index name value" lines
    const char* target;
  };
  const Case cases[] = {
      // Script URLs by their hosts: PayPal's, and a foreign host nobody knows.
      {"<script>var u=\"https://evil.example/x\"; var p=\"https://www.paypal.com/login\";"
       "</script>",
       "111 seg3.script_url_domain_top1 1\n115 seg3.script_url_unknown_foreign 1\n"
       "140 seg3.script_lexeme_band1 50\n159 title_missing_or_short 1\n",
       "PayPal"},
      // The input's placeholder and the text after it are one word.
      {"<input placeholder=\"pass\">word<br>",
       "125 seg3.lexeme_band0 30\n146 seg3.input 1\n159 title_missing_or_short 1\n", ""},
      // A phrase counts once however often its last word follows.
      {"log in password password<br>",
       "76 seg2.lexeme_band0 5\n125 seg3.lexeme_band0 60\n129 seg3.phrase_band1 35\n"
       "131 seg3.phrase_items 3\n153 seg3.phrase_items_per_position 1.5\n"
       "159 title_missing_or_short 1\n",
       ""},
      // No host, no link: the path's "konto" is not looked for.
      {"<a href=\"http://a b.com/konto\">x</a><br>", "159 title_missing_or_short 1\n", ""},
      {"<a href=\"http://ab.com/konto\">x</a><br>",
       "100 seg3.url_plain_lexemes 1\n118 seg3.anchor_unknown_foreign 1\n"
       "159 title_missing_or_short 1\n",
       ""},
      // Full-width letters name PayPal all the same.
      {"<a href=\"https://\xef\xbd\x90\xef\xbd\x81\xef\xbd\x99\xef\xbd\x90\xef\xbd\x81\xef\xbd\x8c"
       "-login.com/\">x</a><br>",
       "107 seg3.url_org_lexeme_top1 1\n118 seg3.anchor_unknown_foreign 1\n"
       "159 title_missing_or_short 1\n",
       "PayPal"},
  };
  // Each case overwrites small.html and is read with a URL on an unrelated host, x.example.org.
  for (const Case& c : cases) {
    const std::string page = Write("small.html", c.html);
    const auto named =
        RunCli("features --kb " PELMIX_EXAMPLE_KB " --names --url https://x.example.org/ " + page);
    ASSERT_EQ(named.status, 0) << named.err;
    std::istringstream lines(named.out);
    std::string line, got;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::size_t index;
      std::string name, value;
      // Only lines that parse as index, name and value, with an index before kUrlRecordBegin and a
      // value whose text is not "0", are kept, so the URL record positions and zero positions drop
      // out.
      if (!(fields >> index >> name >> value) || index >= html_features::kUrlRecordBegin ||
          value == "0")
        continue;
      got += std::to_string(index) + " " + name + " " + value + "\n";
    }
    EXPECT_EQ(got, c.positions) << c.html;
    const auto json =
        RunCli("features --kb " PELMIX_EXAMPLE_KB " --url https://x.example.org/ " + page);
    // A case with no organisation has an empty target, so "target":"" must appear.
    EXPECT_NE(json.out.find(std::string("\"target\":\"") + c.target + "\""), std::string::npos)
        << c.html << "\n"
        << json.out.substr(0, 80);
  }
}

TEST_F(FeaturesCommand, BadInput) {
  EXPECT_EQ(RunCli("features --url").status, 64);
  // --mail and --url together are rejected as a usage error.
  EXPECT_EQ(RunCli("features --mail --url http://a/ x").status, 64);
  // A missing knowledge base exits 2, unlike a missing page, which exits 1.
  EXPECT_EQ(RunCli("features --kb /nonexistent.kb " + Write("p.html", "x")).status, 2);
  EXPECT_EQ(RunCli("features --kb " PELMIX_EXAMPLE_KB " /nonexistent.html").status, 1);
}

TEST_F(FeaturesCommand, DumpUrl) {
  const auto run = RunCli(
      "dump url --page https://www.paypal.com/ 'HTTPS://u:p@WWW.PayPal.COM:8443/a\\b?q' "
      "'//cdn.paypal.com/x' /rel 'javascript:alert(1)' 'http://192.168.0.1/'");
  ASSERT_EQ(run.status, 0) << run.err;
  // Each argument gives one JSON line, resolved against --page: the host is lowercased without
  // user info or port, and a backslash in the path becomes a slash; a protocol-relative URL gets
  // its host; /rel has no host but counts as the page's own site; javascript: has no host and is
  // not own site; an IP literal is flagged ip and special_ip and is its own registrable part.
  EXPECT_EQ(run.out,
            "{\"url\":\"HTTPS://u:p@WWW.PayPal.COM:8443/a\\\\b?q\",\"host\":\"www.paypal.com\","
            "\"path\":\"/a/b?q\",\"class\":1,\"ip\":false,\"special_ip\":false,"
            "\"registrable\":\"paypal.com\",\"own_site\":true}\n"
            "{\"url\":\"//cdn.paypal.com/x\",\"host\":\"cdn.paypal.com\",\"path\":\"/x\","
            "\"class\":2,\"ip\":false,\"special_ip\":false,\"registrable\":\"paypal.com\","
            "\"own_site\":true}\n"
            "{\"url\":\"/rel\",\"host\":null,\"path\":null,\"class\":0,\"ip\":false,"
            "\"special_ip\":false,\"registrable\":null,\"own_site\":true}\n"
            "{\"url\":\"javascript:alert(1)\",\"host\":null,\"path\":null,\"class\":0,"
            "\"ip\":false,\"special_ip\":false,\"registrable\":null,\"own_site\":false}\n"
            "{\"url\":\"http://192.168.0.1/\",\"host\":\"192.168.0.1\",\"path\":\"/\","
            "\"class\":1,\"ip\":true,\"special_ip\":true,\"registrable\":\"192.168.0.1\","
            "\"own_site\":false}\n");
  // No URL arguments is a usage error.
  EXPECT_EQ(RunCli("dump url").status, 64);
}

}  // namespace
