// cmake --install into a fresh prefix, then the installed tree used as a user would: the CLI
// finds its module and knowledge base without options, even after the tree is moved, and a
// host compiles against the installed headers with the flags pkg-config gives.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ShellRun {
  int status;
  std::string out;  // stdout and stderr
};

ShellRun Shell(const std::string& command) {
  ShellRun run{-1, {}};
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return run;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pelmix-install-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    const ShellRun installed = Shell(std::string(PELMIX_CMAKE_COMMAND) + " --install " +
                                     PELMIX_BINARY_DIR + " --prefix " + Quoted(root_ / "a"));
    ASSERT_EQ(installed.status, 0) << installed.out;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(Install, InstalledCliFindsItsModuleAndKnowledgeBase) {
  const fs::path prefix = root_ / "a";
  for (const char* file :
       {"bin/pelmix", "lib/libpelmix.so", "share/pelmix/default.kb",
        "include/pelmix/framework/uvo/anti_phishing.h", "include/pelmix/framework/uvo/interfaces.h",
        "lib/pkgconfig/pelmix.pc", "share/pelmix/CREDITS.md"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  }
  // Nothing of the build tree is needed: the moved tree answers the same.
  for (const fs::path& where : {prefix, root_ / "moved"}) {
    if (where != prefix) fs::rename(prefix, where);
    const std::string cli = Quoted(where / "bin" / "pelmix");
    const ShellRun help = Shell(cli + " --help");
    EXPECT_EQ(help.status, 0) << help.out;
    EXPECT_NE(help.out.find((where / "lib" / "libpelmix.so").string()), std::string::npos)
        << help.out;
    const ShellRun version = Shell(cli + " version");
    EXPECT_EQ(version.status, 0) << version.out;
    // The default knowledge base lists PayPal's country domains; the lookalike stays out.
    const ShellRun white =
        Shell("env -u PELMIX_KB " + cli + " white paypal.com paypal.fr paypa1.com");
    EXPECT_EQ(white.status, 0) << white.out;
    EXPECT_EQ(white.out, "paypal.com\twhite\npaypal.fr\twhite\npaypa1.com\tnot white\n");
    const ShellRun verify = Shell(cli + " kb verify " + Quoted(where / "share/pelmix/default.kb"));
    EXPECT_EQ(verify.status, 0) << verify.out;
  }
}

TEST_F(Install, PkgConfigPointsIntoThePrefixAndTheHeadersStandAlone) {
  const fs::path prefix = root_ / "a";
  const std::string pkg =
      "PKG_CONFIG_PATH=" + Quoted(prefix / "lib" / "pkgconfig") + " pkg-config ";
  for (const auto& [variable, file] :
       {std::pair<std::string, std::string>{"module", "lib/libpelmix.so"},
        {"knowledgebase", "share/pelmix/default.kb"}}) {
    const ShellRun value = Shell(pkg + "--variable=" + variable + " pelmix");
    ASSERT_EQ(value.status, 0) << value.out;
    EXPECT_TRUE(fs::equivalent(value.out.substr(0, value.out.find('\n')), prefix / file))
        << variable << ": " << value.out;
  }
  const ShellRun cflags = Shell(pkg + "--cflags pelmix");
  ASSERT_EQ(cflags.status, 0) << cflags.out;
  // Each installed header compiles on its own with only those flags.
  std::vector<std::string> headers;
  for (const char* folder : {"framework/uvo", "host"}) {
    for (const auto& entry : fs::directory_iterator(prefix / "include/pelmix" / folder)) {
      headers.push_back(std::string(folder) + "/" + entry.path().filename().string());
    }
  }
  EXPECT_GE(headers.size(), 15u);  // both folders, every header
  for (const std::string& header : headers) {
    const ShellRun compiled = Shell("echo '#include \"" + header + "\"' | " + PELMIX_CXX_COMPILER +
                                    " -std=c++20 -fsyntax-only " +
                                    cflags.out.substr(0, cflags.out.find('\n')) + " -x c++ -");
    EXPECT_EQ(compiled.status, 0) << header << ": " << compiled.out;
  }
}

// The README's embedding example is a whole program: built against the installed tree with
// nothing but the flags pkg-config gives, it loads the installed module and knowledge base.
TEST_F(Install, TheReadmeEmbeddingExampleBuildsAndRuns) {
  const fs::path prefix = root_ / "a";
  std::ifstream readme(std::string(PELMIX_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << readme.rdbuf();
  const std::string all = text.str();
  const std::size_t section = all.find("## Embedding the module");
  ASSERT_NE(section, std::string::npos);
  const std::size_t open = all.find("```c++\n", section);
  ASSERT_NE(open, std::string::npos);
  const std::size_t close = all.find("```", open + 7);
  ASSERT_NE(close, std::string::npos);
  const fs::path source = root_ / "embed.cpp";
  std::ofstream(source) << all.substr(open + 7, close - open - 7);

  const std::string pkg =
      "PKG_CONFIG_PATH=" + Quoted(prefix / "lib" / "pkgconfig") + " pkg-config ";
  const fs::path program = root_ / "embed";
  const ShellRun built =
      Shell(std::string(PELMIX_CXX_COMPILER) + " -std=c++20 " PELMIX_TEST_LINK_FLAGS " " +
            Quoted(source) + " -o " + Quoted(program) + " $(" + pkg + "--cflags --libs pelmix)");
  ASSERT_EQ(built.status, 0) << built.out;
  const ShellRun run = Shell(Quoted(program) + " \"$(" + pkg + "--variable=module pelmix)\" \"$(" +
                             pkg + "--variable=knowledgebase pelmix)\"");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.rfind("www.paypal.co.uk white; PHISHING weight=", 0), 0u) << run.out;
  EXPECT_NE(run.out.find(" target=PayPal"), std::string::npos) << run.out;
}

}  // namespace
