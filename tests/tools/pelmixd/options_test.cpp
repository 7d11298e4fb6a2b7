// pelmixd's settings: each bound, the listen address forms, the config file and the order in
// which the file and the command line apply.
#include "tools/pelmixd/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace pelmix::pelmixd;

TEST(PelmixdOptions, SettingsTheirBoundsAndErrors) {
  struct Case {
    std::string name, value;
    bool ok;
  };
  // The valid and invalid values sit on both sides of each bound: threads 1 to 256, max-body 1 to
  // 1073741824, max-connections 1 to 65536, and mail-memory 1048576 to 68719476736. IPv6 listen
  // hosts need brackets, and a port above 65535, a bare port or an empty host is refused.
  const std::vector<Case> cases = {
      {"threads", "1", true},
      {"threads", "256", true},
      {"threads", "0", false},
      {"threads", "257", false},
      {"threads", "4x", false},
      {"threads", "-1", false},
      {"max-body", "1", true},
      {"max-body", "1073741824", true},
      {"max-body", "0", false},
      {"max-body", "1073741825", false},
      {"read-timeout", "1", true},
      {"read-timeout", "3600", true},
      {"read-timeout", "0", false},
      {"write-timeout", "3601", false},
      {"keep-alive-timeout", "5", true},
      {"keep-alive-requests", "0", false},
      {"max-connections", "1", true},
      {"max-connections", "65536", true},
      {"max-connections", "0", false},
      {"max-connections", "65537", false},
      {"mail-memory", "1048576", true},
      {"mail-memory", "1048575", false},
      {"mail-memory", "68719476736", true},
      {"mail-memory", "68719476737", false},
      {"level", "3", true},
      {"level", "4", false},
      {"kb", "", false},
      {"kb", "/x.kb", true},
      {"listen", "127.0.0.1:0", true},
      {"listen", "[::1]:8639", true},
      {"listen", "127.0.0.1:65536", false},
      {"listen", "::1:80", false},
      {"listen", "8639", false},
      {"listen", ":80", false},
      {"color", "blue", false},
  };
  for (const Case& c : cases) {
    // A fresh Options for each case keeps one accepted value from leaking into the next case.
    Options options;
    // ApplySetting returns an empty string on success and an error message otherwise.
    EXPECT_EQ(ApplySetting(c.name, c.value, options).empty(), c.ok) << c.name << "=" << c.value;
  }
  Options options;
  // The brackets around an IPv6 host are stripped before it is stored in options.host.
  ASSERT_EQ(ApplySetting("listen", "[::1]:9000", options), "");
  EXPECT_EQ(options.host, "::1");
  EXPECT_EQ(options.port, 9000);
}

TEST(PelmixdOptions, DefaultsListenOnLoopback) {
  Options options;
  // An empty argument list is accepted and leaves the defaults in place.
  ASSERT_EQ(ParseOptions({}, options), "");
  EXPECT_EQ(options.host, "127.0.0.1");
  EXPECT_EQ(options.port, 8639);
}

TEST(PelmixdOptions, ConfigTextCommentsBlanksAndLineNumbers) {
  Options options;
  // This text exercises several accepted forms: a whole-line comment, a blank line, a trailing
  // comment after '#', spaces around '=', a CRLF ending, and no spaces at all.
  EXPECT_EQ(ApplyConfigText("# pelmixd\n\n  threads = 4   # workers\r\nmax-body=2048\n"
                            "listen = 127.0.0.1:9001\n",
                            options),
            "");
  EXPECT_EQ(options.threads, 4u);
  EXPECT_EQ(options.maxBody, 2048u);
  EXPECT_EQ(options.port, 9001);
  EXPECT_EQ(ApplyConfigText("threads = 4\njust words\n", options), "line 2: expected name = value");
  EXPECT_EQ(ApplyConfigText("\n\nthreads = 0\n", options).rfind("line 3: threads needs", 0), 0u);
}

TEST(PelmixdOptions, CommandLineOverridesTheConfigFile) {
  char path[] = "/tmp/pelmixd-conf-XXXXXX";
  // mkstemp creates the file with a unique name; only the path is needed, so the descriptor is
  // closed at once.
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(path) << "threads = 3\nmax-body = 500\n";
  Options options;
  // --config comes after --threads on the command line, and still the command line wins.
  EXPECT_EQ(ParseOptions({"--threads", "5", "--config", path}, options), "");
  EXPECT_EQ(options.threads, 5u);
  // max-body is not on the command line, so the file's value of 500 stands.
  EXPECT_EQ(options.maxBody, 500u);

  // The content is all '#', which is valid comment text, so only the size can cause the refusal.
  std::ofstream(path) << std::string(kMaxConfigBytes + 1, '#');
  Options big;
  EXPECT_NE(ParseOptions({"--config", path}, big).find("larger than"), std::string::npos);
  ::unlink(path);

  Options missing;
  // A config file that cannot be opened is an error, not an empty configuration.
  EXPECT_NE(ParseOptions({"--config", "/nonexistent/pelmixd.conf"}, missing), "");
}

TEST(PelmixdOptions, BadCommandLines) {
  // The bad command lines are: a flag with no value, an unknown flag, a stray positional word,
  // --config with no path, and an unparsable listen value.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--threads"}, {"--bogus", "1"}, {"stray"}, {"--config"}, {"--listen", "nowhere"}}) {
    Options options;
    EXPECT_NE(ParseOptions(args, options), "") << args[0];
  }
  Options options;
  // --help is a success that only sets options.help; acting on it is left to the caller.
  EXPECT_EQ(ParseOptions({"--help"}, options), "");
  EXPECT_TRUE(options.help);
}

}  // namespace

namespace {

// The sample configuration shipped beside the unit file is one the daemon accepts.
TEST(PelmixdOptions, ShippedSampleConfigParses) {
  std::ifstream in(std::string(PELMIX_SOURCE_DIR) + "/tools/pelmixd/systemd/pelmixd.conf");
  ASSERT_TRUE(in);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  pelmix::pelmixd::Options options;
  EXPECT_EQ(pelmix::pelmixd::ApplyConfigText(text, options), "");
  // The sample config leaves the daemon on the loopback default address and port.
  EXPECT_EQ(options.host, "127.0.0.1");
  EXPECT_EQ(options.port, 8639);
}

// The help names every endpoint and every setting, so that nothing the daemon takes is hidden.
TEST(PelmixdOptions, UsageNamesEveryEndpointAndSetting) {
  const std::string usage = Usage();
  for (const char* endpoint :
       {"POST /v1/web", "POST /v1/mail", "GET  /v1/white", "GET  /healthz", "GET /metrics"}) {
    EXPECT_NE(usage.find(endpoint), std::string::npos) << endpoint;
  }
  for (const char* setting :
       {"kb", "module", "config", "listen", "threads", "max-body", "read-timeout", "write-timeout",
        "keep-alive-timeout", "keep-alive-requests", "max-connections", "mail-memory", "level"}) {
    // The trailing space requires the full option name followed by something, so a mere prefix of
    // a longer name does not count.
    EXPECT_NE(usage.find(std::string("--") + setting + " "), std::string::npos) << setting;
    if (std::string(setting) == "config") continue;  // the file itself, not a setting in it
    Options options;
    // An empty value may well be refused, but the error must not start with "unknown". That shows
    // every listed name is a setting ApplySetting recognises.
    EXPECT_EQ(ApplySetting(setting, "", options).rfind("unknown", 0), std::string::npos) << setting;
  }
}

}  // namespace
