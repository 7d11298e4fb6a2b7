// pelmixd as a client sees it: the endpoints with real-looking pages, agreement with
// pelmix scan, bodies streamed in any chunking, limits, timeouts, malformed requests, reloads
// under load, draining on SIGTERM and a bounded load test. Every daemon is started here on a
// free loopback port.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/pelmixd/pelmixd_fixture.h"

namespace {

using nlohmann::json;
using pelmix::testing::CliRun;
using pelmix::testing::Daemon;
using pelmix::testing::RawConnection;
using pelmix::testing::RunCli;
using namespace pelmix::testing::pelmixd;

// Three web posts and two whitelist lookups go to one daemon, and the metrics checked at the end
// count exactly these.
TEST_F(Pelmixd, JudgesPagesAnswersWhiteDomainsHealthAndMetrics) {
  Start();
  httplib::Client client = daemon_.Client();
  json verdict = Post(client, "http://phish.example/login/", kLoginPage);
  EXPECT_EQ(verdict["phishing"], true);
  EXPECT_EQ(verdict["quiet"], false);
  EXPECT_EQ(verdict["target"], "PayPal|c");
  EXPECT_EQ(verdict["dbstamp"], 20240611);
  // The documented order of the keys.
  auto raw = client.Post("/v1/web?url=http%3A%2F%2Fphish.example%2F", kLoginPage, "text/html");
  ASSERT_TRUE(raw);
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(raw->body);
  std::vector<std::string> keys;
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"phishing", "quiet", "weight", "target", "confidence",
                                            "dbstamp"}));
  // The same page posted under the linked site's own URL must be judged clean.
  verdict = Post(client, "https://www.paypal.com/", kLoginPage);
  EXPECT_EQ(verdict["phishing"], false);

  auto white = client.Get("/v1/white?domain=www.paypal.com");
  ASSERT_TRUE(white);
  EXPECT_EQ(json::parse(white->body)["white"], true);
  white = client.Get("/v1/white?domain=paypal.evil.example");
  ASSERT_TRUE(white);
  EXPECT_EQ(json::parse(white->body)["white"], false);

  auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(json::parse(health->body)["dbstamp"], 20240611);

  auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics);
  // The expected counts come from the requests above: three web posts, all answered 200, two
  // judged phishing and the third clean, and two white lookups. Each line ends in "\n", so a count
  // of 30 cannot pass for 3.
  for (const char* line : {"pelmixd_requests_total{endpoint=\"web\",code=\"200\"} 3\n",
                           "pelmixd_verdicts_total{endpoint=\"web\",verdict=\"phishing\"} 2\n",
                           "pelmixd_verdicts_total{endpoint=\"web\",verdict=\"clean\"} 1\n",
                           "pelmixd_requests_total{endpoint=\"white\",code=\"200\"} 2\n",
                           "pelmixd_request_duration_seconds_count{endpoint=\"web\"} 3\n",
                           "pelmixd_kb_stamp 20240611\n"}) {
    EXPECT_NE(metrics->body.find(line), std::string::npos) << line << metrics->body;
  }
}

// Each page, URL and level is compared, 4 × 3 × 3 = 36 cases, between a fresh pelmix scan run on
// the original knowledge base and the daemon serving its copy, whose bytes are the same.
TEST_F(Pelmixd, AgreesWithPelmixScan) {
  Start();
  httplib::Client client = daemon_.Client();
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"login", kLoginPage}, {"bank", BankPage()}, {"clean", kCleanPage}, {"empty", ""}};
  for (const auto& [name, page] : pages) {
    const std::string file = Write(name + ".html", page);
    for (const std::string url : {"http://phish.example/login/", "https://www.paypal.com/",
                                  "http://login-examplebank.example.net/verify.php"}) {
      for (int level = 1; level <= 3; ++level) {
        const auto run = RunCli("scan --json --kb " + Kb() + " --level " + std::to_string(level) +
                                " --url " + url + " " + file);
        const json cli = json::parse(run.out, nullptr, false);
        const json served = Post(client, url, page, 200, "&level=" + std::to_string(level));
        // Output that is not JSON stops the test, with the CLI's stdout and stderr in the message.
        ASSERT_FALSE(cli.is_discarded()) << run.out << run.err;
        for (const char* key : {"phishing", "quiet", "target", "confidence", "dbstamp"}) {
          EXPECT_EQ(served[key], cli[key]) << name << " " << url << " " << level << " " << key;
        }
        // Weights are compared as text: the served number, printed with nine significant digits,
        // must read exactly as the CLI's JSON prints it. For example, 0.5 reads "0.5" on both
        // sides.
        char weight[32];
        std::snprintf(weight, sizeof weight, "%.9g", served["weight"].get<double>());
        EXPECT_EQ(weight, cli["weight"].dump()) << name << " " << url << " " << level;
      }
    }
  }
}

// Messages are parsed with the same MIME walk as pelmix mail and get the same judgement.
TEST_F(Pelmixd, MailAgreesWithPelmixMail) {
  Start();
  httplib::Client client = daemon_.Client();
  int phishing = 0;
  // Each .eml in the sample directory is judged at levels 1 and 3, both by the CLI and by the
  // daemon; every other file is skipped.
  for (const auto& entry : std::filesystem::directory_iterator(PELMIX_MAIL_DATA_DIR)) {
    const std::string file = entry.path().string();
    if (entry.path().extension() != ".eml") continue;
    const std::string message = service_test::ReadFileBytes(file);
    for (int level = 1; level <= 3; level += 2) {
      const auto run =
          RunCli("mail --json --kb " + Kb() + " --level " + std::to_string(level) + " " + file);
      const json cli = json::parse(run.out, nullptr, false);
      ASSERT_FALSE(cli.is_discarded()) << file << run.out << run.err;
      auto answer = client.Post(("/v1/mail?level=" + std::to_string(level)).c_str(), message,
                                "message/rfc822");
      ASSERT_TRUE(answer);
      // The daemon must refuse a message the CLI reports as an error with 422, and such a message
      // has no verdict to compare.
      if (cli.contains("error")) {
        EXPECT_EQ(answer->status, 422) << file;
        continue;
      }
      ASSERT_EQ(answer->status, 200) << file << answer->body;
      const json served = json::parse(answer->body);
      for (const char* key : {"phishing", "quiet", "target", "confidence", "dbstamp"}) {
        EXPECT_EQ(served[key], cli[key]) << file << " " << level << " " << key;
      }
      char weight[32];
      std::snprintf(weight, sizeof weight, "%.9g", served["weight"].get<double>());
      EXPECT_EQ(weight, cli["weight"].dump()) << file;
      // Counted once per level, so a message judged phishing at both levels adds 2; the metrics
      // check at the end expects the same total.
      phishing += served["phishing"] == true;
    }
  }
  EXPECT_GT(phishing, 0) << "no phishing message among the samples: the comparison is weak";
  // What is not a message, or nothing at all.
  auto answer = client.Post(
      "/v1/mail", service_test::ReadFileBytes(std::string(PELMIX_MAIL_DATA_DIR) + "/garbage.bin"),
      "message/rfc822");
  // Bytes that are no message give 422, while an empty body gives 400 instead.
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 422) << answer->body;
  answer = client.Post("/v1/mail", "", "message/rfc822");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400) << answer->body;
  // Over the whole test, the mail endpoint's phishing verdict counter must equal the phishing
  // count kept above.
  auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("pelmixd_verdicts_total{endpoint=\"mail\",verdict=\"phishing\"} " +
                               std::to_string(phishing) + "\n"),
            std::string::npos);
}

// The body goes into the session as it arrives: any chunking gives the verdict of the whole.
// ?explain=1 adds the reasons pelmix scan --explain gives for the same page, URL and level.
TEST_F(Pelmixd, ExplainAddsTheReasonsOfPelmixScan) {
  Start();
  httplib::Client client = daemon_.Client();
  const std::string url = "http://login.evil.example/";
  const json answer = Post(client, url, kLoginPage, 200, "&explain=1");
  ASSERT_TRUE(answer.contains("reasons")) << answer;
  // The CLI gets kb_, the copy the daemon serves, together with the same page and URL; neither
  // side names a level.
  const CliRun cli = RunCli("scan --json --explain --kb " + kb_ + " --url " + url + " " +
                            Write("page.html", kLoginPage));
  const json line = json::parse(cli.out);
  // Reasons are compared pairwise by index, so both sides must give the same number of reasons in
  // the same order.
  ASSERT_EQ(answer["reasons"].size(), line["reasons"].size()) << answer << line;
  for (std::size_t i = 0; i < line["reasons"].size(); ++i) {
    const json& served = answer["reasons"][i];
    const json& scanned = line["reasons"][i];
    EXPECT_EQ(served["position"], scanned["position"]);
    EXPECT_EQ(served["feature"], scanned["feature"]);
    // The value must agree within four float ULPs, and the effect within an absolute 1e-6.
    EXPECT_FLOAT_EQ(served["value"].get<float>(), scanned["value"].get<float>());
    EXPECT_NEAR(served["effect"].get<double>(), scanned["effect"].get<double>(), 1e-6);
    EXPECT_EQ(served["meaning"], scanned["meaning"]);
  }
  // The evidence too, found as the body streamed in.
  ASSERT_TRUE(answer.contains("evidence")) << answer;
  EXPECT_EQ(answer["evidence"], line["evidence"]);
  // Keeps the evidence comparison above from passing on two empty lists.
  EXPECT_FALSE(line["evidence"].empty()) << line;
  // Without the parameter there are none, and none were computed.
  const json plain = Post(client, url, kLoginPage);
  EXPECT_FALSE(plain.contains("reasons"));
  EXPECT_FALSE(plain.contains("evidence"));
  // Mail too.
  const std::string mail = std::string(PELMIX_SOURCE_DIR) + "/examples/phishing-mail.eml";
  // The mail endpoint also takes explain=1. There only the feature of each reason is compared,
  // along with the evidence as a whole.
  auto served =
      client.Post("/v1/mail?explain=1", service_test::ReadFileBytes(mail), "message/rfc822");
  ASSERT_TRUE(served);
  const json mailAnswer = json::parse(served->body);
  const json mailLine = json::parse(RunCli("mail --json --explain --kb " + kb_ + " " + mail).out);
  ASSERT_TRUE(mailAnswer.contains("reasons")) << mailAnswer;
  ASSERT_EQ(mailAnswer["reasons"].size(), mailLine["reasons"].size());
  for (std::size_t i = 0; i < mailLine["reasons"].size(); ++i) {
    EXPECT_EQ(mailAnswer["reasons"][i]["feature"], mailLine["reasons"][i]["feature"]);
  }
  EXPECT_EQ(mailAnswer["evidence"], mailLine["evidence"]);
}

TEST_F(Pelmixd, ChunkedBodiesGiveTheVerdictOfTheWholePage) {
  Start();
  httplib::Client client = daemon_.Client();
  const std::string& page = BankPage();
  const std::string url = "/v1/web?url=" + Escape("http://login-examplebank.example.net/");
  // The verdict for the page sent in one piece is the reference for each chunked send.
  const json whole = Post(client, "http://login-examplebank.example.net/", page);
  // A fixed seed makes the random chunk sizes repeat from run to run.
  std::mt19937 random(19);
  // In the first pass every write is one byte; with fixed set to 0, each write takes a random size
  // from 1 to 700.
  for (const std::size_t fixed : {std::size_t{1}, std::size_t{0}}) {
    // A content provider without a length makes httplib send the body with chunked transfer
    // encoding.
    auto answer = client.Post(
        url.c_str(),
        [&](std::size_t offset, httplib::DataSink& sink) {
          // offset counts the bytes written so far; once it reaches the page size, done ends the
          // body.
          if (offset >= page.size()) {
            sink.done();
            return true;
          }
          const std::size_t size =
              fixed != 0 ? fixed : std::uniform_int_distribution<std::size_t>(1, 700)(random);
          // std::min trims the last write to the bytes that are left.
          sink.write(page.data() + offset, std::min(size, page.size() - offset));
          return true;
        },
        "text/html");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    // The whole JSON object must match, not only the verdict.
    EXPECT_EQ(json::parse(answer->body), whole) << "chunk " << fixed;
  }
}

TEST_F(Pelmixd, RefusesBadRequestsWithJsonErrors) {
  Start();
  httplib::Client client = daemon_.Client();
  struct Case {
    std::string method, target, contentType;
    int status;
  };
  // The cases cover a missing or empty url, a level out of range or not a number, a multipart
  // body, a wrong method on a known path, and unknown paths. Each case carries the status it
  // expects.
  const std::vector<Case> cases = {
      {"POST", "/v1/web", "text/html", 400},
      {"POST", "/v1/web?url=", "text/html", 400},
      {"POST", "/v1/web?url=http%3A%2F%2Fa%2F&level=4", "text/html", 400},
      {"POST", "/v1/web?url=http%3A%2F%2Fa%2F&level=x", "text/html", 400},
      {"POST", "/v1/web?url=http%3A%2F%2Fa%2F", "multipart/form-data; boundary=x", 415},
      {"GET", "/v1/web?url=http%3A%2F%2Fa%2F", "", 404},
      {"GET", "/v1/white", "", 400},
      {"POST", "/v1/mail?level=0", "message/rfc822", 400},
      {"POST", "/v1/mail", "multipart/form-data; boundary=x", 415},
      {"GET", "/nothing/here", "", 404},
      {"POST", "/healthz", "text/plain", 404},
  };
  for (const Case& c : cases) {
    httplib::Request request;
    request.method = c.method;
    request.path = c.target;
    // Only the cases with a Content-Type get a body, and it is shaped to the boundary x those
    // types name.
    if (!c.contentType.empty()) {
      request.set_header("Content-Type", c.contentType);
      request.body = "--x\r\n\r\n<html></html>";
    }
    auto answer = client.send(request);
    ASSERT_TRUE(answer) << c.target;
    EXPECT_EQ(answer->status, c.status) << c.method << " " << c.target;
    const json error = json::parse(answer->body, nullptr, false);
    // Every refusal, whatever its status, must still be a JSON object with an error key.
    EXPECT_TRUE(error.contains("error")) << c.target << ": " << answer->body;
  }
  // Still serving after all of them.
  EXPECT_EQ(Post(client, "http://phish.example/login/", kLoginPage)["phishing"], true);
}

// A control byte in a parameter is refused before anything is looked up: the engine would
// read "paypal.com%00.evil.example" as paypal.com.
TEST_F(Pelmixd, ParametersWithControlBytesAreRefused) {
  Start();
  httplib::Client client = daemon_.Client();
  // %00, %0a and %7f put NUL, line feed and DEL inside the value. The last target puts %01 in a
  // parameter name, so names are checked as well.
  for (const char* target :
       {"/v1/white?domain=paypal.com%00.evil.example", "/v1/white?domain=paypal.com%0a",
        "/v1/white?domain=paypal.com%7f", "/v1/white?domain=paypal.com&x%01=1"}) {
    auto answer = client.Get(target);
    ASSERT_TRUE(answer) << target;
    EXPECT_EQ(answer->status, 400) << target;
    EXPECT_NE(answer->body.find("control character"), std::string::npos) << answer->body;
    // The absence of a white key shows that no lookup result was returned.
    EXPECT_EQ(answer->body.find("\"white\""), std::string::npos) << answer->body;
  }
  for (const char* path :
       {"/v1/web?url=http%3A%2F%2Fwww.paypal.com%00.evil.example%2F", "/v1/mail?level=2%00"}) {
    auto answer = client.Post(path, kLoginPage, "text/html");
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 400) << path;
  }
  // The same domain without the byte is looked up as ever.
  auto white = client.Get("/v1/white?domain=paypal.com");
  ASSERT_TRUE(white);
  EXPECT_EQ(json::parse(white->body)["white"], true);
}

TEST_F(Pelmixd, MalformedRequestsAreRefusedAndTheServiceGoesOn) {
  Start({"--keep-alive-timeout", "1"});
  const std::string post = "POST /v1/web?url=http://a/ HTTP/1.1\r\nHost: x\r\n";
  // In order: no valid request line, a length that is not a number, two lengths that disagree, a
  // negative length, both a length and chunked encoding, a chunk size that is not hex, a
  // 20,000-byte target and a 20,000-byte header.
  const std::vector<std::string> requests = {
      "NONSENSE\r\n\r\n",
      post + "Content-Length: ten\r\n\r\n<html>",
      post + "Content-Length: 6\r\nContent-Length: 60\r\n\r\n<html>",
      post + "Content-Length: -1\r\n\r\n<html>",
      post + "Content-Length: 6\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n<html>\r\n0\r\n\r\n",
      post + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
      "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n",
  };
  for (const std::string& bytes : requests) {
    // Each request gets a fresh connection, so one refusal cannot spill into the next case.
    RawConnection connection(daemon_.Port());
    ASSERT_TRUE(connection.ok());
    connection.Send(bytes);
    const std::string answer = connection.ReadAll(30);
    // Refused with a 4xx, or the connection closed without an answer: never a 200 or a 5xx.
    if (!answer.empty()) {
      // rfind with position 0 tests whether the answer starts with the given text.
      EXPECT_EQ(answer.rfind("HTTP/1.1 4", 0), 0u) << bytes.substr(0, 80) << "\n" << answer;
    }
  }
  // The daemon must still judge a page after all of them.
  httplib::Client client = daemon_.Client();
  EXPECT_EQ(Post(client, "http://phish.example/login/", kLoginPage)["phishing"], true);
}

TEST_F(Pelmixd, BodiesAboveTheLimitGet413) {
  Start({"--max-body", "1000"});
  httplib::Client client = daemon_.Client();
  const std::string limit(1000, 'a'), over(1001, 'a'), far(5'000'000, 'a');
  // A body of exactly the limit is accepted; one byte more is refused, and the error names the
  // limit.
  Post(client, "http://a.example/", limit, 200);
  json error = Post(client, "http://a.example/", over, 413);
  EXPECT_NE(error["error"].get<std::string>().find("1000"), std::string::npos);
  // Five million bytes are refused the same way when the length is declared up front.
  Post(client, "http://a.example/", far, 413);
  // Without a length up front (chunked), the limit holds as the body arrives.
  for (const std::string* body : {&over, &far}) {
    auto answer = client.Post(
        "/v1/web?url=http%3A%2F%2Fa.example%2F",
        [&](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= body->size()) {
            sink.done();
          } else {
            sink.write(body->data() + offset, std::min<std::size_t>(400, body->size() - offset));
          }
          return true;
        },
        "text/html");
    // The daemon may close the connection before the client has sent everything, so an answer may
    // be missing; when one comes, it must be 413.
    if (answer) {
      EXPECT_EQ(answer->status, 413) << answer->body;
    }
  }
  // The daemon still judges a page after the refusals.
  EXPECT_EQ(Post(client, "http://phish.example/login/", kLoginPage)["phishing"], true);
}

TEST_F(Pelmixd, SlowClientsAreCutOffByTheReadTimeout) {
  // Read and keep-alive timeouts of 1, so the daemon must cut off each stalled connection itself,
  // well before the 60 given to ReadAll.
  Start({"--read-timeout", "1", "--keep-alive-timeout", "1"});
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each case stops partway: in the request line, in the headers, or in a body shorter than its
  // Content-Length of 100.
  const std::vector<Case> cases = {
      {"half a request line", "POST /v1/web?url=http://a/ HT"},
      {"headers never ended", "POST /v1/web?url=http://a/ HTTP/1.1\r\nHost: x\r\n"},
      {"body shorter than its length",
       "POST /v1/web?url=http://a/ HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n<html>"},
  };
  for (const Case& c : cases) {
    RawConnection connection(daemon_.Port());
    ASSERT_TRUE(connection.ok());
    const auto start = std::chrono::steady_clock::now();
    connection.Send(c.bytes);
    const std::string answer = connection.ReadAll(60);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 30) << c.name;  // closed by the server, not by our own deadline
    // An answer, when there is one, must be a 4xx refusal.
    if (!answer.empty()) {
      EXPECT_EQ(answer.rfind("HTTP/1.1 4", 0), 0u) << c.name << answer;
    }
  }
  httplib::Client client = daemon_.Client();
  EXPECT_EQ(Post(client, "http://phish.example/login/", kLoginPage)["phishing"], true);
}

// Clients keep posting pages while the file is replaced and SIGHUP arrives: first a good
// knowledge base with a new stamp, then a broken file, which leaves the new one serving.
TEST_F(Pelmixd, ReloadsAGoodKnowledgeBaseAndKeepsServingThroughABrokenOne) {
  Start({"--threads", "4"});
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0}, failed{0};
  std::vector<std::thread> clients;
  // Four client threads post the login page in a loop until stop is set. A good answer is a 200
  // with a phishing verdict; anything else counts as failed.
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&] {
      httplib::Client client = daemon_.Client();
      while (!stop) {
        auto answer = client.Post("/v1/web?url=http%3A%2F%2Fphish.example%2Flogin%2F", kLoginPage,
                                  "text/html");
        const bool good = answer && answer->status == 200 &&
                          json::parse(answer->body, nullptr, false)["phishing"] == true;
        (good ? answered : failed)++;
      }
    });
  }
  // The new bytes are written under another name and renamed onto kb_, so the path never names a
  // partly written file when SIGHUP arrives.
  const auto replace = [&](const std::string& bytes) {
    Write("next.kb", bytes);
    std::filesystem::rename(Path("next.kb"), kb_);
  };
  // The stamp that /healthz reports, or -1 when no answer came.
  const auto stampServed = [&] {
    auto health = daemon_.Client().Get("/healthz");
    return health ? json::parse(health->body)["dbstamp"].get<std::int64_t>() : -1;
  };
  // Clients are answered before, between and after the reloads.
  const auto answeredAtLeast = [&](int n) { return WaitUntil([&] { return answered >= n; }); };
  ASSERT_TRUE(answeredAtLeast(8));
  // Stamped changes only the stamp, so the log line and /healthz show whether the new file was
  // loaded.
  replace(Stamped(20251231));
  daemon_.Signal(SIGHUP);
  EXPECT_TRUE(daemon_.WaitForLog("reloaded " + kb_ + ", stamp 20251231")) << daemon_.Log();
  EXPECT_EQ(stampServed(), 20251231);

  // Bytes that are no knowledge base: this reload must fail and leave stamp 20251231 in service.
  replace("this is not a knowledge base");
  daemon_.Signal(SIGHUP);
  EXPECT_TRUE(daemon_.WaitForLog("reload failed, still serving the previous knowledge base"))
      << daemon_.Log();
  EXPECT_TRUE(answeredAtLeast(answered + 8));
  stop = true;
  for (std::thread& client : clients) client.join();
  // No client request failed during the whole run, through both reloads.
  EXPECT_EQ(failed, 0);
  EXPECT_GT(answered, 0);
  EXPECT_EQ(stampServed(), 20251231);
  httplib::Client client = daemon_.Client();
  EXPECT_EQ(Post(client, "http://phish.example/login/", kLoginPage)["dbstamp"], 20251231);
  auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics);
  // Exactly one loaded and one failed reload must be counted, and the gauge must show the new
  // stamp.
  EXPECT_NE(metrics->body.find("pelmixd_reloads_total{result=\"loaded\"} 1\n"), std::string::npos);
  EXPECT_NE(metrics->body.find("pelmixd_reloads_total{result=\"failed\"} 1\n"), std::string::npos);
  EXPECT_NE(metrics->body.find("pelmixd_kb_stamp 20251231\n"), std::string::npos);
}

TEST_F(Pelmixd, SigtermAnswersTheRequestInFlightThenStops) {
  Start();
  const std::string page = kLoginPage;
  RawConnection connection(daemon_.Port());
  ASSERT_TRUE(connection.ok());
  // The headers carry the full Content-Length but only the first 40 bytes of the body follow, so
  // the request stays open.
  connection.Send(
      "POST /v1/web?url=http%3A%2F%2Fphish.example%2Flogin%2F HTTP/1.1\r\nHost: x\r\n"
      "Content-Length: " +
      std::to_string(page.size()) + "\r\n\r\n" + page.substr(0, 40));
  // The request is in flight (its headers are read) beside the one asking for the metrics.
  ASSERT_TRUE(WaitUntil([&] {
    // The gauge counts this metrics request too, so a value of 2 means the half-sent request is
    // also in flight.
    auto metrics = daemon_.Client().Get("/metrics");
    return metrics && metrics->body.find("pelmixd_in_flight_requests 2\n") != std::string::npos;
  }));
  // SIGTERM arrives while the body is still incomplete, and "stopping" in the log shows the daemon
  // has begun to stop before the rest is sent.
  daemon_.Signal(SIGTERM);
  ASSERT_TRUE(daemon_.WaitForLog("stopping"));
  // The rest of the body is sent only after the signal, yet the daemon must still answer it in
  // full.
  connection.Send(page.substr(40));
  const std::string answer = connection.ReadAll(60);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  // The search assumes compact JSON, with no space after the colon.
  EXPECT_NE(answer.find("\"phishing\":true"), std::string::npos) << answer;
  // After the drain, the daemon must exit with status 0 and log that it stopped.
  EXPECT_EQ(daemon_.Stop(), 0) << daemon_.Log();
  EXPECT_NE(daemon_.Log().find("stopped"), std::string::npos);
}

TEST_F(Pelmixd, StartupFailuresExitWithAReason) {
  // Each bad start gets its own Daemon, so each exit status and log is read separately.
  Daemon broken;
  // A file without a container header must be refused with status 2 and that reason.
  EXPECT_FALSE(broken.Start({"--kb", Write("broken.kb", "not a container")}));
  EXPECT_EQ(broken.ExitStatus(), 2);
  EXPECT_NE(broken.Log().find("not a knowledge base (no container header)"), std::string::npos)
      << broken.Log();
  Daemon usage;
  // Zero threads is refused with 64, as is the unknown setting in the config file below, while the
  // load failures exit with 2.
  EXPECT_FALSE(usage.Start({"--threads", "0"}));
  EXPECT_EQ(usage.ExitStatus(), 64);
  Daemon config;
  // bogus = 1 is on the second line, and the message counts lines from 1.
  EXPECT_FALSE(config.Start({"--config", Write("bad.conf", "threads = 4\nbogus = 1\n")}));
  EXPECT_EQ(config.ExitStatus(), 64);
  EXPECT_NE(config.Log().find("line 2: unknown setting bogus"), std::string::npos) << config.Log();
  Daemon missingModule;
  // An empty file given as the module cannot be loaded, and the daemon exits with 2.
  EXPECT_FALSE(missingModule.Start({"--module", Write("none.so", "")}));
  EXPECT_EQ(missingModule.ExitStatus(), 2);
  EXPECT_NE(missingModule.Log().find("pelmixd: the module cannot be loaded: "), std::string::npos)
      << missingModule.Log();
}

// A port already served is not shared with a second daemon: it says so and exits 2.
TEST_F(Pelmixd, ASecondDaemonOnTheSamePortDoesNotStart) {
  Start();
  Daemon second;
  // The second daemon gets the first one's knowledge base and its exact listen address.
  EXPECT_FALSE(
      second.Start({"--kb", kb_, "--listen", "127.0.0.1:" + std::to_string(daemon_.Port())}));
  EXPECT_EQ(second.ExitStatus(), 2) << second.Log();
  EXPECT_NE(second.Log().find("cannot listen on"), std::string::npos) << second.Log();
}

// A client that asks for keep-alive in so many words is told so, until the last request the
// connection may carry.
TEST_F(Pelmixd, KeepAliveIsSaidInSoManyWords) {
  // With two requests allowed per connection, the second request is the last this connection may
  // carry.
  Start({"--keep-alive-requests", "2"});
  httplib::Client client("127.0.0.1", daemon_.Port());
  client.set_keep_alive(true);
  const httplib::Headers asked = {{"Connection", "keep-alive"}};
  const auto first = client.Get("/healthz", asked);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get_header_value("Connection"), "keep-alive");
  // The header must appear exactly once, on this answer and on the last one.
  EXPECT_EQ(first->get_header_value_count("Connection"), 1u);
  const auto last = client.Get("/healthz", asked);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->get_header_value("Connection"), "close");
  EXPECT_EQ(last->get_header_value_count("Connection"), 1u);
  // Without the word, HTTP/1.1's default stands and nothing is added.
  httplib::Client plain("127.0.0.1", daemon_.Port());
  const auto unasked = plain.Get("/healthz");
  ASSERT_TRUE(unasked);
  // This passes when there is no Connection header, or when it says something other than
  // keep-alive.
  EXPECT_FALSE(unasked->has_header("Connection") &&
               unasked->get_header_value("Connection") == "keep-alive");
}

TEST_F(Pelmixd, ConfigFileSetsTheLimits) {
  // The config file starts with a comment line and sets max-body to 100, so 100 bytes pass and 101
  // bytes get 413.
  Start({"--config", Write("pelmixd.conf", "# limits\nmax-body = 100\nthreads = 2\n")});
  httplib::Client client = daemon_.Client();
  Post(client, "http://a.example/", std::string(100, 'a'), 200);
  Post(client, "http://a.example/", std::string(101, 'a'), 413);
}

// 2,000 requests from 8 keep-alive clients: every one answered, and the daemon's memory after
// the run close to what it was after a warm-up.
TEST_F(Pelmixd, LoadFromEightClientsIsAllAnsweredInBoundedMemory) {
#ifdef PELMIX_SANITIZED
  // The sanitizers' quarantine and shadow memory, and their slowdown against the daemon's
  // timeouts, are not what this bound is about; the plain build runs it.
  GTEST_SKIP() << "memory and timing bounds are measured without sanitizers";
#endif
  Start({"--threads", "8"});
  // 8 clients × 250 requests give the 2,000 requests of the measured run.
  constexpr int kClients = 8, kPerClient = 250;
  // The first wrong answer is kept, so that a failure says which it was: no answer (and
  // httplib's reason), a status, or a verdict.
  std::mutex firstWrongMutex;
  std::string firstWrong;
  // Starts kClients threads, each posting perClient requests over one keep-alive client and
  // counting correct verdicts in good.
  const auto run = [&](int perClient, std::atomic<int>& good) {
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t) {
      clients.emplace_back([&, t] {
        httplib::Client client = daemon_.Client();
        client.set_keep_alive(true);
        for (int i = 0; i < perClient; ++i) {
          // (i + t) % 2 alternates the expected verdict: phishing under an unrelated host, clean
          // under the whitelisted site's URL. i % 3 == 0 sends the long bank page on every third
          // request, and the login page otherwise.
          const bool phish = (i + t) % 2 == 0;
          auto answer = client.Post(phish ? "/v1/web?url=http%3A%2F%2Fphish.example%2Fa%2F"
                                          : "/v1/web?url=https%3A%2F%2Fwww.paypal.com%2F",
                                    i % 3 == 0 ? BankPage() : std::string(kLoginPage), "text/html");
          // With no answer there is no body to parse, so the verdict is null and the check below
          // fails.
          const json verdict = answer ? json::parse(answer->body, nullptr, false) : json(nullptr);
          if (answer && answer->status == 200 && verdict.is_object() &&
              verdict.contains("phishing") && verdict["phishing"] == phish) {
            ++good;
            continue;
          }
          // The lock is taken only on a wrong answer, so correct answers never contend for it, and
          // only the first wrong answer is kept.
          const std::lock_guard<std::mutex> lock(firstWrongMutex);
          if (firstWrong.empty()) {
            firstWrong = "client " + std::to_string(t) + ", request " + std::to_string(i) + ": " +
                         (answer ? std::to_string(answer->status) + " " + answer->body
                                 : "no answer, " + httplib::to_string(answer.error()));
          }
        }
      });
    }
    for (std::thread& client : clients) client.join();
  };
  std::atomic<int> warm{0}, good{0};
  // The warm-up of 8 × 20 = 160 requests comes before the first RSS reading, so the bound covers
  // only the growth during the measured run.
  run(20, warm);
  EXPECT_EQ(warm, kClients * 20) << firstWrong;
  const long before = daemon_.RssKb();
  run(kPerClient, good);
  const long after = daemon_.RssKb();
  EXPECT_EQ(good, kClients * kPerClient) << firstWrong;
  // The growth must stay below 32 × 1024 kB, that is 32 MiB.
  EXPECT_LT(after - before, 32 * 1024) << before << " kB before, " << after << " kB after";
  auto metrics = daemon_.Client().Get("/metrics");
  ASSERT_TRUE(metrics);
  // The web 200 counter includes the warm-up: 8 × (20 + 250) = 2,160.
  EXPECT_NE(metrics->body.find("pelmixd_requests_total{endpoint=\"web\",code=\"200\"} " +
                               std::to_string(kClients * (20 + kPerClient)) + "\n"),
            std::string::npos);
}

}  // namespace
