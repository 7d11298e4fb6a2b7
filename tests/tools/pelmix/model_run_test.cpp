// pelmix model run, on a model in a directory and the same model packed in a container.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "engine/kb/simple_solver.h"
#include "engine/ml/deep_solver.h"
#include "tests/engine/ml/model_test_files.h"
#include "tests/tools/pelmix/cli_runner.h"
#include "tools/kbtools/container_writer.h"

namespace {

using pelmix::testing::CliRun;
using pelmix::testing::RunCli;

// Two flows and their sources, stored both as loose files and as container pieces. web.flow feeds
// features [0, 3) through the rules, then the network, then sqrtboost; boost.flow applies
// sqrtboost alone to features [0, 2).
const std::map<std::string, std::string> kModel = {
    {"web.flow",
     R"({"convs":{"n":{"type":"neur","src":"models/n.net"},"r":{"type":"rules","src":"r.rules"},)"
     R"("s":{"type":"sqrtboost"}},"flow":[{"name":"enc","input":[[0,3]],"conv":"r"},)"
     R"({"name":"net","input":["enc"],"conv":"n"},{"name":"out","input":["net"],"conv":"s"}]})"},
    {"r.rules", "2 1 2 1 0 3 1 2 3"},
    {"models/n.net", "1 6 2 0 1 1 1 1 1 0 1 1 1 1 1"},
    {"boost.flow",
     R"({"convs":{"s":{"type":"sqrtboost"}},"flow":[{"name":"a","input":[[0,2]],"conv":"s"}]})"},
};

class ModelRun : public pelmix::testing::CliTest {
 protected:
  // Each piece of kModel is written under model/ and also added to one container, so the same
  // flows can be run with --dir and with --kb. Build runs only after every Add.
  void SetUp() override {
    CliTest::SetUp();
    pelmix::kbtools::ContainerWriter writer;
    for (const auto& [name, bytes] : kModel) {
      Write("model/" + name, bytes);
      writer.Add(name, bytes);
    }
    Write("model.kb", writer.Build());
  }

  // Every call rewrites input.txt and feeds it on stdin. The construction-error test sets
  // withStderr and then reads the CLI's messages from run.out.
  CliRun Run(const std::string& args, const std::string& input, bool withStderr = false) {
    return RunCli("model run " + args + " < " + Write("input.txt", input), withStderr);
  }

  // Only one of --dir and --kb may be given; BadCommandLines expects status 64 when both are.
  std::string Dir() const { return "--dir " + Path("model"); }
  std::string Kb() const { return "--kb " + Path("model.kb"); }
};

// Each output line is the two outputs separated by a space, then tab-separated detected,
// outside_loud, weight and annotation. For example, 0.25 0.81 gives 0.0625 0.899999976, not
// detected, and the annotation .06 .89.
TEST_F(ModelRun, PrintsOutputsAndDecision) {
  const CliRun run = Run(Dir() + " boost.flow", "0.25 0.81\n0.9999\t0.99999\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "0.0625 0.899999976\t0\t0\t0.0625\t.06 .89\n"
            "0.999949992 0.999994993\t1\t1\t0.999949992\t1 1\n");
  // A wider radius for loud reports keeps the detection quiet.
  EXPECT_EQ(Run(Dir() + " boost.flow --threshold-loud 0.5", "0.9999 0.99999").out,
            "0.999949992 0.999994993\t1\t0\t0.999949992\t1 1\n");
  // A threshold of 0 turns detection off even for outputs near 1.
  EXPECT_EQ(Run(Dir() + " boost.flow --threshold 0", "0.9999 0.99999").out,
            "0.999949992 0.999994993\t0\t0\t0.999949992\t1 1\n");
}

TEST_F(ModelRun, DirectoryAndContainerAgreeWithTheEngine) {
  // nan, inf and -inf are included so that the directory, the container and the engine agree on
  // non-finite input as well.
  const std::string input = "1.5 7 2.5\n0 0 0\n3 1 0.5\nnan inf -inf\n";
  const CliRun fromDir = Run(Dir() + " web.flow", input);
  const CliRun fromKb = Run(Kb() + " web.flow", input);
  EXPECT_EQ(fromDir.status, 0);
  EXPECT_EQ(fromDir.out, fromKb.out);

  // The same lines, made in process from the same files.
  const loaders_misc::SimpleSolver solver(
      "web.flow", std::make_shared<pelmix::testing::PieceFileSystem>(kModel));
  const ap::ChannelConfig thresholds;  // 0.01 and 0
  std::istringstream lines(input);
  std::string expected, line;
  while (std::getline(lines, line)) {
    std::istringstream numbers(line);
    std::vector<float> features;
    for (std::string token; numbers >> token;) features.push_back(std::stof(token));
    std::vector<float> outputs;
    solver.model().calc(features, outputs);
    // web.flow ends in sqrtboost and must give two outputs, which the two %.9g fields below
    // assume.
    ASSERT_EQ(outputs.size(), 2u);
    const auto decision = solver.Solve(features, thresholds);
    char text[128];
    // The same layout and precision the CLI prints, so the whole output can be compared as one
    // string.
    std::snprintf(text, sizeof text, "%.9g %.9g\t%d\t%d\t%.9g\t", outputs[0], outputs[1],
                  decision.detected, decision.outside_loud, decision.weight);
    expected += text + decision.annotation + "\n";
  }
  EXPECT_EQ(fromDir.out, expected);
}

TEST_F(ModelRun, LineErrorsAreReportedInPlace) {
  // "1 2" gives too few features for the enc step's [0, 3) range, and "1 x 3" holds a word. Each
  // fault is reported on that line's own output line.
  const CliRun run = Run(Dir() + " web.flow", "1 2\n1 x 3\n0.5 7 0\n");
  EXPECT_EQ(run.status, 1);
  std::istringstream lines(run.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "error\tDeep solver flow enc reads features [0, 3) of an input of 2");
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "error\tnot a number: x");
  ASSERT_TRUE(std::getline(lines, line));
  // The run went on: the third line is answered (two outputs, four decision fields).
  EXPECT_NE(line.rfind("error", 0), 0u) << line;
  // Four tabs: the outputs share one field, and the four decision fields follow.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4) << line;
  EXPECT_FALSE(std::getline(lines, line));

  // 1 << 21 spaces is twice the 1048576-byte limit. The long line becomes one error line, and
  // reading resumes at the next line.
  const CliRun longLine = Run(Dir() + " boost.flow", std::string(1 << 21, ' ') + "\n0.5 0.5\n");
  EXPECT_EQ(longLine.out,
            "error\tfeature line longer than 1048576 bytes\n0.25 0.25\t0\t0\t0.25\t.25 .25\n");
}

// Feature values read as the knowledge bases' numbers do: every spelling on the left gives
// the same answer as the plain one on the right; the words the models must cope with too.
TEST_F(ModelRun, NumbersReadAsTheEngineReadsThem) {
  // Empty signs, mantissas and exponents count as zero or are dropped ("- ." reads as 0 0, "5e 2."
  // as 5 2). Tabs and a trailing CR separate values like spaces do.
  const std::pair<const char*, const char*> same[] = {
      {"+0.25 +0.81", "0.25 0.81"},
      {"+.25 0.81e0", "0.25 0.81"},
      {"25e-2 81E-2", "0.25 0.81"},
      {"-0.5 +1", "-0.5 1"},
      {"NaN +Inf", "nan inf"},
      {"-INFINITY 0", "-inf 0"},
      {"- .", "0 0"},
      {"5e 2.", "5 2"},
      {"0.25\t\t0.81\r", "0.25 0.81"},
  };
  std::string spelled, plain;
  for (const auto& [a, b] : same) {
    spelled += std::string(a) + "\n";
    plain += std::string(b) + "\n";
  }
  const CliRun run = Run(Dir() + " boost.flow", spelled);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, Run(Dir() + " boost.flow", plain).out);
  EXPECT_EQ(run.out.find("error"), std::string::npos) << run.out;

  // Each of these is refused on its own run with status 1. In "1 2 three", only the third token is
  // bad.
  for (const char* bad : {"++1", "0x10", "1,5", "1e5.", "--1", "nanx", "1 2 three"}) {
    const CliRun refused = Run(Dir() + " boost.flow", std::string(bad) + "\n");
    EXPECT_EQ(refused.status, 1) << bad;
    EXPECT_EQ(refused.out.rfind("error\tnot a number: ", 0), 0u) << bad << ": " << refused.out;
  }
}

TEST_F(ModelRun, ConstructionErrorsStopTheRun) {
  CliRun run = Run(Dir() + " mail.flow", "1\n", true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "pelmix: model run: Absent flow file mail.flow\n");
  // A flow step with only a name lacks the parameters the deep solver requires.
  Write("model/bad.flow", R"({"convs":{},"flow":[{"name":"a"}]})");
  run = Run(Dir() + " bad.flow", "1\n", true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "pelmix: model run: Deep solver config error: Wrong number of parameters in flow\n");
  // Sources outside the directory are not reachable.
  Write("model/escape.flow",
        R"({"convs":{"r":{"type":"rules","src":"../model/r.rules"}},"flow":[]})");
  run = Run(Dir() + " escape.flow", "", true);
  EXPECT_EQ(run.out,
            "pelmix: model run: Deep solver config error: Absent conversion source "
            "../model/r.rules\n");
}

TEST_F(ModelRun, BadCommandLines) {
  // Missing source, both sources, no flow, --threshold with no value or a non-number, an unknown
  // option, and two flows are all usage errors.
  for (const std::string& args :
       {std::string("web.flow"), Dir() + " " + Kb() + " web.flow", Dir(),
        Dir() + " web.flow --threshold", Dir() + " web.flow --threshold abc",
        Dir() + " web.flow --frob", Dir() + " web.flow boost.flow"}) {
    EXPECT_EQ(Run(args, "").status, 64) << args;
  }
  // An unreadable --kb is a load failure, as in every command (2), not bad input.
  EXPECT_EQ(Run("--kb /nonexistent.kb web.flow", "").status, 2);
}

}  // namespace
