// Every command that needs a knowledge base fails to get one the same way: the same exit
// status and the same words for each kind of failure, whichever command it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/example_kb.h"
#include "tests/tools/pelmix/cli_runner.h"

namespace {

using pelmix::testing::CliRun;
using pelmix::testing::CliTest;
using pelmix::testing::RunCli;

class LoadFailures : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    page_ = Write("p.html", "<html><title>x</title></html>");
    mail_ = Write("m.eml", "Subject: x\n\nhello\n");
  }

  // Each command with `--kb KB` in its place; `module` adds a --module option first.
  struct Case {
    std::string name;
    std::string line;
  };
  std::vector<Case> Commands(const std::string& kb, bool throughTheModule) const {
    std::vector<Case> cases = {{"scan", "scan --kb " + kb + " " + page_},
                               {"mail", "mail --kb " + kb + " " + mail_},
                               {"white", "white --kb " + kb + " paypal.com"}};
    if (!throughTheModule) {
      cases.push_back({"features", "features --kb " + kb + " " + page_});
      cases.push_back({"dump lexemes", "dump lexemes --kb " + kb + " " + page_});
      cases.push_back({"model run", "model run --kb " + kb + " web.flow < /dev/null"});
    }
    return cases;
  }

  // Runs `prefix + line` and checks exit 2 and "pelmix COMMAND: WORDS" on stderr.
  void Expect(const std::string& prefix, const Case& c, const std::string& words) {
    const CliRun run = RunCli(prefix + c.line);
    EXPECT_EQ(run.status, 2) << c.line << "\n" << run.err;
    EXPECT_NE(run.err.find("pelmix " + c.name + ": " + words), std::string::npos) << c.line << "\n"
                                                                                  << run.err;
    EXPECT_EQ(run.out, "") << c.line;
  }

  std::string page_, mail_;
};

TEST_F(LoadFailures, KnowledgeBaseUnreadable) {
  for (const Case& c : Commands(Path("absent.kb"), false)) {
    Expect("", c, "the knowledge base cannot be read: ");
  }
}

TEST_F(LoadFailures, ModuleMissing) {
  for (const Case& c : Commands(PELMIX_EXAMPLE_KB, true)) {
    Expect("--module " + Path("none.so") + " ", c, "the module cannot be loaded: ");
  }
}

TEST_F(LoadFailures, ServiceRefused) {
  const std::string kb = Write("no-v3cfg.kb", service_test::Without("v3.cfg"));
  for (const Case& c : Commands(kb, true)) {
    Expect("", c, "the service failed to load from " + kb + ": 0x8000004b");
  }
}

// A file that is no whole container is named for what it is, through the module and in-process
// alike: not a knowledge base, cut short, or damaged. A device is not read at all.
TEST_F(LoadFailures, WhatIsWrongWithTheFileIsNamed) {
  const std::string whole = service_test::ReadFileBytes(PELMIX_EXAMPLE_KB);
  std::string damaged = whole;
  damaged[damaged.size() / 2] ^= 0x55;
  const std::string cut = whole.substr(0, whole.size() - 100);
  struct File {
    std::string path, words;
  };
  const std::vector<File> files = {
      {Write("text.kb", "not a knowledge base\n"), "not a knowledge base (no container header)"},
      {Write("empty.kb", ""), "not a knowledge base (the file is empty)"},
      {Write("short.kb", "PMK1"),
       "not a knowledge base (4 bytes, fewer than a container's header)"},
      {Write("cut.kb", cut), "truncated: " + std::to_string(cut.size()) + " bytes of the " +
                                 std::to_string(whole.size()) + " its header gives"},
      {Write("damaged.kb", damaged), "damaged: its checksum does not match its contents"},
  };
  for (const File& file : files) {
    for (const Case& c : Commands(file.path, false)) {
      Expect("", c, "the knowledge base is not usable: " + file.path + ": " + file.words);
    }
  }
  for (const Case& c : Commands("/dev/zero", false)) {
    Expect("", c,
           "the knowledge base cannot be read: /dev/zero: is not a regular file (a device, a pipe "
           "or a socket)");
  }
}

}  // namespace
