// pelmix mail: messages, directories and mbox files judged through the module's mail
// sessions, with the exit statuses a mail administrator scripts against.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/features/feature_layout.h"
#include "tests/tools/pelmix/cli_runner.h"

namespace {

using pelmix::testing::RunCli;

class MailCommand : public pelmix::testing::CliTest {
 protected:
  static std::string Corpus() { return std::string(PELMIX_SOURCE_DIR) + "/tests/data/mail"; }
  static std::string Kb() { return std::string(" --kb ") + PELMIX_EXAMPLE_KB + " "; }
};

TEST_F(MailCommand, JudgesEveryMessageInOrderWhateverTheJobs) {
  const auto one = RunCli("mail" + Kb() + Corpus());
  const auto two = RunCli("mail --jobs 2" + Kb() + Corpus());
  EXPECT_EQ(one.out, two.out);
  EXPECT_EQ(one.status, 1) << one.err;  // the garbage file cannot be read as a message
  EXPECT_NE(one.out.find("/garbage.bin: error unreadable message"), std::string::npos);
  EXPECT_NE(one.out.find("/three.mbox#3: "), std::string::npos);
  EXPECT_NE(one.out.find("/alternative.eml: clean\n"), std::string::npos);
  // The forwarded message links to a host the knowledge base lists as phishing.
  EXPECT_NE(one.out.find("/forwarded.eml: PHISHING weight=1.000000 target="), std::string::npos);
  EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 13);
}

// One message stored in the ways mail systems store it: the verdict and every feature are
// the same, for they depend on what the message says, not on how it was written down.
TEST_F(MailCommand, HowAMessageIsStoredChangesNothing) {
  const std::string html =
      "<html><body><p>Dear customer,</p><p>Your PayPal account has been limited. "
      "Verify your account within 24 hours at "
      "<a href=\"http://paypal-restore.example/login\">paypal.com/verify</a>.</p>"
      "<p>Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9 na\xC3\xAFve</p>\n<p>Thank you</p></body></html>\n";
  const auto lf = [](std::string s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
  };
  const auto crlf = [&](const std::string& s) {
    std::string out;
    for (char c : lf(s)) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  const auto message = [](const std::string& subject, const std::string& headers,
                          const std::string& body) {
    return "From: PayPal <service@paypal-restore.example>\nTo: you@example.org\n" + subject +
           "MIME-Version: 1.0\n" + headers + "\n" + body;
  };
  const std::string subject = "Subject: Your account has been limited\n";
  const std::string folded = "Subject: Your account\n has been limited\n";
  const std::string utf8 = "Content-Type: text/html; charset=utf-8\n";
  const std::string plain = message(subject, utf8 + "Content-Transfer-Encoding: 8bit\n", html);
  // Quoted-printable with soft line breaks, base64 with CRLF inside, Latin-1.
  std::string qp;
  std::size_t column = 0;
  for (const char c : html) {
    const auto b = static_cast<unsigned char>(c);
    std::string piece;
    if (c == '\n') {
      qp += "\n";
      column = 0;
      continue;
    }
    if (b >= 0x80 || c == '=') {
      static const char* kHex = "0123456789ABCDEF";
      piece = std::string("=") + kHex[b >> 4] + kHex[b & 15];
    } else {
      piece = std::string(1, c);
    }
    if (column + piece.size() > 72) {
      qp += "=\n";
      column = 0;
    }
    qp += piece;
    column += piece.size();
  }
  std::string base64;
  {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = crlf(html);
    for (std::size_t i = 0; i < in.size(); i += 3) {
      std::uint32_t n = static_cast<unsigned char>(in[i]) << 16;
      if (i + 1 < in.size()) n |= static_cast<unsigned char>(in[i + 1]) << 8;
      if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
      base64 += kDigits[n >> 18 & 63];
      base64 += kDigits[n >> 12 & 63];
      base64 += i + 1 < in.size() ? kDigits[n >> 6 & 63] : '=';
      base64 += i + 2 < in.size() ? kDigits[n & 63] : '=';
      if ((i / 3 + 1) % 19 == 0) base64 += "\n";
    }
    base64 += "\n";
  }
  std::string latin1;
  for (std::size_t i = 0; i < html.size(); ++i) {
    const auto b = static_cast<unsigned char>(html[i]);
    if (b == 0xC3) {
      latin1 += static_cast<char>(0xC0 | (static_cast<unsigned char>(html[++i]) & 0x3F));
    } else {
      latin1 += html[i];
    }
  }
  const std::vector<std::pair<std::string, std::string>> stored = {
      {"crlf", crlf(plain)},
      {"folded", message(folded, utf8 + "Content-Transfer-Encoding: 8bit\n", html)},
      {"qp", message(subject, utf8 + "Content-Transfer-Encoding: quoted-printable\n", qp)},
      {"qp-crlf",
       crlf(message(subject, utf8 + "Content-Transfer-Encoding: quoted-printable\n", qp))},
      {"base64", message(subject, utf8 + "Content-Transfer-Encoding: base64\n", base64)},
      {"latin1", message(subject,
                         "Content-Type: text/html; charset=iso-8859-1\n"
                         "Content-Transfer-Encoding: 8bit\n",
                         latin1)},
  };
  const auto judged = [&](const std::string& name, const std::string& bytes) {
    const auto run = RunCli("mail --json --features" + Kb() + Write(name + ".eml", bytes));
    EXPECT_TRUE(run.status == 0 || run.status == 3) << name << ": " << run.err;
    // The file name differs; everything after it must not.
    const std::size_t from = run.out.find("\"phishing\"");
    EXPECT_NE(from, std::string::npos) << run.out;
    return from == std::string::npos ? run.out : run.out.substr(from);
  };
  const std::string reference = judged("plain", plain);
  EXPECT_NE(reference.find("\"features\":["), std::string::npos) << reference;
  for (const auto& [name, bytes] : stored) EXPECT_EQ(judged(name, bytes), reference) << name;
}

TEST_F(MailCommand, ExitStatusesAndJson) {
  const std::string clean = Corpus() + "/alternative.eml";
  EXPECT_EQ(RunCli("mail" + Kb() + clean).status, 0);
  EXPECT_EQ(RunCli("mail" + Kb() + Corpus() + "/forwarded.eml").status, 3);
  EXPECT_EQ(RunCli("mail" + Kb() + clean + " /nonexistent.eml").status, 1);
  EXPECT_EQ(RunCli("mail --kb /nonexistent.kb " + clean).status, 2);
  EXPECT_EQ(RunCli("mail").status, 64);
  EXPECT_EQ(RunCli("mail --level 4 " + clean).status, 64);
  EXPECT_EQ(RunCli("mail --features " + clean).status, 64);
  const auto json = RunCli("mail --json --features" + Kb() + "- < " + clean);
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"file\":\"-\",\"phishing\":false,\"quiet\":", 0), 0u) << json.out;
  const std::size_t open = json.out.find("\"features\":[");
  ASSERT_NE(open, std::string::npos);
  const std::string array = json.out.substr(open, json.out.find(']', open) - open);
  EXPECT_EQ(std::count(array.begin(), array.end(), ',') + 1,
            static_cast<long>(html_features::kMailVectorSize));
}

TEST_F(MailCommand, AnExecutableAttachmentReachesTheEngine) {
  const std::string message = Write(
      "exe.eml",
      "From: a@b.example\r\nTo: c@d.example\r\nSubject: Invoice\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=X\r\n\r\n--X\r\nContent-Type: text/plain\r\n\r\n"
      "See the attachment.\r\n--X\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"INVOICE.EXE\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nTVqQAAMAAAAEAAAA\r\n--X--\r\n");
  const auto run = RunCli("mail --json --features" + Kb() + message);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::size_t open = run.out.find("\"features\":[");
  ASSERT_NE(open, std::string::npos);
  // The first value of the link block: the dangerous-attachment feature.
  std::size_t at = open + 12;
  for (std::size_t i = 0; i < html_features::kMailPageVectorSize; ++i)
    at = run.out.find(',', at) + 1;
  EXPECT_EQ(run.out.substr(at, 2), "1,") << run.out.substr(at, 20);
}

// An mbox read from a pipe: each message's line comes out as soon as the message is complete
// (the next envelope line has arrived), long before the input ends, with --jobs too.
TEST_F(MailCommand, AnMboxThroughAPipeIsJudgedAsItArrives) {
  for (const char* jobs : {"1", "3"}) {
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execl(PELMIX_CLI_PATH, PELMIX_CLI_PATH, "mail", "--jobs", jobs, "--kb", PELMIX_EXAMPLE_KB,
              "-", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    const std::string first =
        "From a@example.org Mon Dec  7 10:00:00 2026\nSubject: one\n\nhello\n\n"
        "From b@example.org Mon Dec  7 10:01:00 2026\n";
    ASSERT_EQ(::write(in[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    // The first line, while the input is still open.
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{out[0], POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "-#1: clean\n") << jobs;
    const std::string rest = "Subject: two\n\nworld\n";
    ASSERT_EQ(::write(in[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(in[1]);
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(got, "-#1: clean\n-#2: clean\n") << jobs;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << jobs;
  }
}

// The peak memory of `pelmix mail` over one large message: what the tiny message costs, plus
// the message read in (within its budget) and its decoded part; the parts go to the session
// without being copied again.
TEST_F(MailCommand, ALargeMessageCostsAboutTwoCopiesOfItself) {
#ifdef PELMIX_SANITIZED
  GTEST_SKIP() << "the sanitizers' memory is not the program's";
#endif
  std::string html;
  while (html.size() < 12'000'000) html += "<p>Verify your account at paypal now, please.</p>\n";
  // base64, as a mail client writes a large HTML part.
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t i = 0; i + 2 < html.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(html[i]) << 16) |
                       (static_cast<unsigned char>(html[i + 1]) << 8) |
                       static_cast<unsigned char>(html[i + 2]);
    for (int shift : {18, 12, 6, 0}) encoded += kAlphabet[(v >> shift) & 63];
    if (i % 57 == 54) encoded += '\n';
  }
  const std::string head =
      "Subject: big\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n"
      "Content-Transfer-Encoding: base64\n\n";
  const std::string big = Write("big.eml", head + encoded + "\n");
  const std::string tiny = Write("tiny.eml", "Subject: hi\n\nhello\n");
  // A fork of this test would count the test's own memory in the child's peak, so a small
  // Python process starts the CLI and reports its children's peak.
  const auto peakKb = [&](const std::string& file) -> long {
    const pelmix::testing::CliRun run = pelmix::testing::RunCommand(
        "python3 -c 'import resource, subprocess, sys; "
        "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL); "
        "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' " PELMIX_CLI_PATH
        " mail --kb " PELMIX_EXAMPLE_KB " '" +
        file + "'");
    return run.status == 0 ? std::atol(run.out.c_str()) : -1;
  };
  const long base = peakKb(tiny);
  const long large = peakKb(big);
  ASSERT_GT(base, 0);
  ASSERT_GT(large, 0);
  const double messageKb = static_cast<double>(head.size() + encoded.size()) / 1024;
  // Read in (16 MB) and decoded (12 MB): about 1.75 times the message; four copies before.
  EXPECT_LT(static_cast<double>(large - base), 2.5 * messageKb)
      << "base " << base << " KB, large " << large << " KB, message " << messageKb << " KB";
}

}  // namespace
