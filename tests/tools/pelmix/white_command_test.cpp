// pelmix white: a host round trip through the module's exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/example_kb.h"
#include "tests/tools/pelmix/cli_runner.h"

namespace {

using pelmix::testing::CliRun;
using pelmix::testing::CliTest;
using pelmix::testing::RunCli;
using pelmix::testing::RunCommand;

// Each host argument gets one output line, in argument order, as host, a tab, then "white" or "not
// white". Under the example knowledge base paypal.fr is not white.
TEST(WhiteCommand, AnswersFromTheExampleKnowledgeBase) {
  // The knowledge base is given explicitly with --kb, so neither PELMIX_KB nor the default
  // knowledge base affects these answers.
  const CliRun run = RunCli(std::string("white --kb ") + PELMIX_EXAMPLE_KB +
                            " paypal.com www.paypal.co.uk paypal.fr login.examplebank.com");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "paypal.com\twhite\nwww.paypal.co.uk\twhite\npaypal.fr\tnot white\n"
            "login.examplebank.com\tnot white\n");
}

TEST(WhiteCommand, TraceShowsTheServiceBeingCreated) {
  const CliRun run =
      RunCli(std::string("--trace 600 white --kb ") + PELMIX_EXAMPLE_KB + " examplebank.com", true);
  EXPECT_EQ(run.status, 0);
  // With --trace 600 the creation message from CreateAntiPhishingService must appear in run.out,
  // tagged "anti_phishing_service" and a tab.
  EXPECT_NE(run.out.find("anti_phishing_service\tcf::services::anti_phishing::heuristic::"
                         "AntiPhishingFactory::CreateAntiPhishingService anti-phishing service "
                         "instance created\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("creating heuristic checker factory"), std::string::npos);  // 700
}

TEST(WhiteCommand, ServiceThatFailsToLoad) {
  // The file lives in the test temp folder, so a run that stops early leaves nothing in the source
  // tree.
  const std::string path = ::testing::TempDir() + "white_no_v3cfg.kb";
  {
    std::ofstream out(path, std::ios::binary);
    // This writes the knowledge base returned by service_test::Without("v3.cfg"). The expected
    // error below names v3.cfg as the missing configuration entry.
    out << service_test::Without("v3.cfg");
  }
  const CliRun run = RunCli("white --kb " + path + " paypal.com", true);
  // The file is removed right after the run; the checks that follow read only `run`.
  std::remove(path.c_str());
  EXPECT_EQ(run.status, 2);
  // A load failure exits 2 and reports both the numeric code with its text and the message
  // prefixed by "pelmix white:".
  EXPECT_NE(run.out.find("0x8000004b (Unspecified error)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("pelmix white: cf::services::anti_phishing::heuristic::"
                         "AntiPhishingFactory::CreateAntiPhishingService: Configuration entry "
                         "v3.cfg not found"),
            std::string::npos)
      << run.out;
}

TEST(WhiteCommand, BadInput) {
  // A missing host list and a --kb without its file both exit 64. A --kb naming a file that does
  // not exist exits 2, as a load failure does.
  EXPECT_EQ(RunCli("white").status, 64);
  EXPECT_EQ(RunCli("white --kb").status, 64);
  EXPECT_EQ(RunCli("white --kb /nonexistent.kb paypal.com").status, 2);
}

// Which knowledge base a command uses without --kb. paypal.fr tells them apart: the default
// knowledge base lists it, the example one does not.
class DefaultKnowledgeBase : public CliTest {
 protected:
  // The CLI run from the test's own folder, with PELMIX_KB unset unless `kb` names one.
  CliRun White(const std::string& args, const std::string& kb = "",
               const std::string& binary = PELMIX_CLI_PATH) {
    // An empty `kb` removes PELMIX_KB from the child's environment, so a value set for the test
    // process cannot choose the knowledge base.
    const std::string env = kb.empty() ? "env -u PELMIX_KB " : "env PELMIX_KB='" + kb + "' ";
    // The command first changes into the fixture folder, so relative files written there sit in
    // the CLI's current directory.
    return RunCommand("cd '" + dir_.string() + "' && " + env + binary + " white " + args, true);
  }
};

TEST_F(DefaultKnowledgeBase, BesideTheBuildTreeAndNeverFromTheCurrentDirectory) {
  Write("default.kb", "not a knowledge base");
  Write("example.kb", "not a knowledge base");
  // paypal.fr white means the default knowledge base answered. If either junk file in the current
  // directory had been read, the run would not answer like this.
  const CliRun run = White("paypal.fr paypa1.com");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "paypal.fr\twhite\npaypa1.com\tnot white\n");
}

TEST_F(DefaultKnowledgeBase, EnvironmentAndOptionOverrideIt) {
  // PELMIX_KB alone replaces the default, which flips paypal.fr to not white.
  EXPECT_EQ(White("paypal.fr", PELMIX_EXAMPLE_KB).out, "paypal.fr\tnot white\n");
  // --kb wins over the environment.
  EXPECT_EQ(White(std::string("--kb ") + PELMIX_DEFAULT_KB + " paypal.fr", PELMIX_EXAMPLE_KB).out,
            "paypal.fr\twhite\n");
  // A PELMIX_KB naming a missing file fails with status 2 and names that file; it does not fall
  // back to the default.
  const CliRun missing = White("paypal.fr", Path("absent.kb"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.out.find("absent.kb"), std::string::npos) << missing.out;
}

// An installed tree: PREFIX/bin/pelmix finds PREFIX/lib/libpelmix.so and
// PREFIX/share/pelmix/default.kb whatever the current directory.
TEST_F(DefaultKnowledgeBase, InstalledBesideTheBinary) {
  namespace fs = std::filesystem;
  // The copied binary and module sit under a fresh prefix, away from the build tree where the
  // default knowledge base would otherwise be found.
  const fs::path prefix = dir_ / "prefix";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "lib");
  fs::copy_file(PELMIX_CLI_PATH, prefix / "bin" / "pelmix");
  fs::copy_file(PELMIX_MODULE_PATH, prefix / "lib" / "libpelmix.so");
  const std::string binary = (prefix / "bin" / "pelmix").string();

  // Nothing installed yet: a clear failure that says how to name one.
  const CliRun none = White("paypal.fr", "", binary);
  // Before share/pelmix exists, the copied binary has no default, so it fails and the output tells
  // the user how to name a knowledge base.
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.out.find("use --kb FILE or set PELMIX_KB"), std::string::npos) << none.out;

  fs::create_directories(prefix / "share" / "pelmix");
  // The example knowledge base is installed as default.kb. paypal.fr then answering not white
  // proves this file is the one read, not the build tree's default.
  fs::copy_file(PELMIX_EXAMPLE_KB, prefix / "share" / "pelmix" / "default.kb");
  const CliRun installed = White("paypal.fr paypal.com", "", binary);
  EXPECT_EQ(installed.status, 0) << installed.out;
  EXPECT_EQ(installed.out, "paypal.fr\tnot white\npaypal.com\twhite\n");
}

}  // namespace
