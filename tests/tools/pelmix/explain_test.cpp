// Explained verdicts: the reasons a page's or a message's verdict gives, against what the
// model itself answers for the moved vector, and the same reasons in text and in JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/pelmix/cli_runner.h"

namespace {

using nlohmann::json;
using pelmix::testing::CliRun;
using pelmix::testing::CliTest;
using pelmix::testing::RunCli;

const std::string kKb = std::string(" --kb ") + PELMIX_DEFAULT_KB + " ";
constexpr char kShopUrl[] = "http://www.example-shop.com/login";
constexpr char kBrandInTitle[] =
    "<html><head><title>PayPal login</title></head><body><p>Welcome to our shop.</p></body>"
    "</html>";
constexpr char kPlainShop[] =
    "<html><head><title>Our shop</title></head><body><p>Welcome to our shop.</p></body>"
    "</html>";

class Explain : public CliTest {
 protected:
  json ScanJson(const std::string& page, const std::string& extra = "") {
    const CliRun run = RunCli("scan --json --explain" + extra + kKb + "--url " + kShopUrl + " " +
                              Write("page.html", page));
    EXPECT_TRUE(run.status == 0 || run.status == 3) << run.err;
    return json::parse(run.out);
  }
  std::vector<std::string> Names(const json& line) {
    std::vector<std::string> names;
    for (const json& reason : line["reasons"]) names.push_back(reason["feature"]);
    return names;
  }
  // The model's first two outputs for `vector`, as `pelmix model run` gives them.
  std::pair<double, double> Outputs(const std::vector<double>& vector) {
    std::ostringstream line;
    for (const double v : vector) line << v << ' ';
    const std::string input = Write("vector.txt", line.str() + "\n");
    const CliRun run = RunCli("model run" + kKb + "web.flow < " + input);
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream out(run.out);
    double o0 = 0, o1 = 0;
    out >> o0 >> o1;
    return {o0, o1};
  }
};

// The title names an organisation on a host not its own, and nothing else is amiss: the
// organisation named is the first reason; without the name, no reason is about it.
TEST_F(Explain, ABrandInTheTitleOnAForeignHostIsTheFirstReason) {
  const json branded = ScanJson(kBrandInTitle);
  ASSERT_EQ(branded["phishing"], true) << branded;
  const std::vector<std::string> names = Names(branded);
  ASSERT_FALSE(names.empty()) << branded;
  EXPECT_TRUE(names[0] == "top1.financial" || names[0] == "title_names_org") << names[0];
  const json plain = ScanJson(kPlainShop);
  EXPECT_EQ(plain["phishing"], false) << plain;
  for (const std::string& name : Names(plain)) {
    EXPECT_NE(name, "top1.financial");
    EXPECT_NE(name, "title_names_org");
  }
}

// Each effect is the distance of the model's outputs from (1, 1) with the position at zero
// less the distance with its value, as an independent run of the model measures it.
TEST_F(Explain, EffectsAgreeWithTheModelOnTheMovedVector) {
  const json line = ScanJson(kBrandInTitle, " --features");
  const std::vector<double> vector = line["features"];
  const auto radius = [&](const std::vector<double>& v) {
    const auto [o0, o1] = Outputs(v);
    return std::hypot(1 - o0, 1 - o1);
  };
  const double base = radius(vector);
  ASSERT_GE(line["reasons"].size(), 3u) << line;
  for (const json& reason : line["reasons"]) {
    std::vector<double> moved = vector;
    const std::size_t position = reason["position"];
    EXPECT_EQ(reason["value"].get<double>(), vector.at(position));
    moved[position] = 0;
    // model run prints outputs to nine digits.
    EXPECT_NEAR(radius(moved) - base, reason["effect"].get<double>(), 1e-6) << reason;
    EXPECT_GT(reason["effect"].get<double>(), 0) << reason;
  }
}

// Text and JSON give the same reasons in the same order, run after run; mail too.
TEST_F(Explain, TextAndJsonAgreeAndAreStable) {
  const std::string page = Write("page.html", kBrandInTitle);
  const std::string mail = std::string(PELMIX_SOURCE_DIR) + "/examples/phishing-mail.eml";
  for (const std::string& command :
       {"scan" + kKb + "--url " + kShopUrl + " " + page, "mail" + kKb + mail}) {
    const CliRun text = RunCli(command.substr(0, 4) + " --explain" + command.substr(4));
    const CliRun again = RunCli(command.substr(0, 4) + " --explain" + command.substr(4));
    const CliRun js = RunCli(command.substr(0, 4) + " --explain --json" + command.substr(4));
    EXPECT_EQ(text.out, again.out);
    const json line = json::parse(js.out);
    std::string expected;
    for (const json& reason : line["reasons"]) {
      expected += "  because " + reason["feature"].get<std::string>() + " = ";
    }
    std::string got;
    std::istringstream lines(text.out);
    std::getline(lines, got);  // the verdict
    std::string reasons, evidence;
    for (std::string l; std::getline(lines, l);) {
      if (l.rfind("  because ", 0) == 0) reasons += l.substr(0, l.find(" = ") + 3);
      if (l.rfind("  evidence: ", 0) == 0) evidence += l.substr(12) + "\n";
    }
    EXPECT_EQ(reasons, expected) << text.out << js.out;
    EXPECT_FALSE(line["reasons"].empty()) << command;
    std::string sentences;
    for (const json& item : line["evidence"]) sentences += item["text"].get<std::string>() + "\n";
    EXPECT_EQ(evidence, sentences);
    EXPECT_FALSE(line["evidence"].empty()) << command;
  }
}

}  // namespace
