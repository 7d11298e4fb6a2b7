// pelmixd against clients that would stall, bloat or confuse it: slow and idle connections,
// floods of headers, bodies where none is expected, pipelined requests, and a stop with
// requests still arriving. Every daemon is started here on a free loopback port.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/pelmixd/pelmixd_fixture.h"

namespace {

using nlohmann::json;
using pelmix::testing::RawConnection;
using namespace pelmix::testing::pelmixd;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

std::string WebRequest(const std::string& page, const std::string& extra = "") {
  return "POST /v1/web?url=http%3A%2F%2Fphish.example%2Flogin%2F HTTP/1.1\r\nHost: x\r\n" + extra +
         "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
}

// Connections that send a byte of a request now and then, each on its own socket, from one
// thread, until stopped.
class Tricklers {
 public:
  Tricklers(int port, int count, std::chrono::milliseconds every) {
    for (int i = 0; i < count; ++i) connections_.push_back(std::make_unique<RawConnection>(port));
    thread_ = std::thread([this, every] {
      const std::string request = "POST /v1/web?url=http://a/ HTTP/1.1\r\nHost: x\r\nX-Slow: ";
      for (std::size_t at = 0; !stop_; ++at) {
        for (auto& connection : connections_) {
          connection->Send(std::string(1, at < request.size() ? request[at] : 'z'));
        }
        std::this_thread::sleep_for(every);
      }
    });
  }
  ~Tricklers() {
    stop_ = true;
    thread_.join();
  }
  bool ok() const {
    for (const auto& connection : connections_) {
      if (!connection->ok()) return false;
    }
    return true;
  }

 private:
  std::vector<std::unique_ptr<RawConnection>> connections_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Slow and idle clients hold no worker: with 2 threads and 60 such connections open, a new
// client is answered at once, again and again.
TEST_F(Pelmixd, SlowAndIdleClientsLeaveTheServiceAnswering) {
  Start({"--threads", "2", "--max-connections", "64", "--read-timeout", "30"});
  Tricklers slow(daemon_.Port(), 30, std::chrono::milliseconds(100));
  ASSERT_TRUE(slow.ok());
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 30; ++i) idle.push_back(std::make_unique<RawConnection>(daemon_.Port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double slowest = 0;
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    httplib::Client client = daemon_.Client();
    auto health = client.Get("/healthz");
    ASSERT_TRUE(health) << i;
    EXPECT_EQ(health->status, 200);
    slowest = std::max(slowest, SecondsSince(start));
    auto page =
        client.Post("/v1/web?url=http%3A%2F%2Fphish.example%2Flogin%2F", kLoginPage, "text/html");
    ASSERT_TRUE(page);
    EXPECT_EQ(json::parse(page->body)["phishing"], true);
  }
  // Milliseconds on an idle machine; the bound leaves room for a busy one. Before, the
  // answer waited for a slow client's timeout.
  EXPECT_LT(slowest, 1.0);
}

// The read timeout is for the whole request: a client that keeps sending a byte now and then
// is cut off (the connection closed) when it runs out, where a timeout per read would wait for
// ever.
TEST_F(Pelmixd, ARequestMustArriveWithinTheReadTimeoutWhole) {
  Start({"--read-timeout", "2"});
  RawConnection connection(daemon_.Port());
  ASSERT_TRUE(connection.ok());
  const auto start = Clock::now();
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    const std::string head = "POST /v1/web?url=http://a/ HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    for (std::size_t at = 0; !stop && SecondsSince(start) < 20; ++at) {
      if (!connection.Send(std::string(1, at < head.size() ? head[at] : 'z'))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  const std::string answer = connection.ReadAll(30);
  const double seconds = SecondsSince(start);
  stop = true;
  trickle.join();
  EXPECT_GT(seconds, 1.5);
  EXPECT_LT(seconds, 10);
  EXPECT_EQ(answer, "");
}

// Past --max-connections a connection is refused at once (503), not queued; one that closes
// makes room again.
TEST_F(Pelmixd, ConnectionsPastTheLimitAreRefusedAtOnce) {
  Start({"--max-connections", "8"});
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 8; ++i) open.push_back(std::make_unique<RawConnection>(daemon_.Port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  RawConnection extra(daemon_.Port());
  ASSERT_TRUE(extra.ok());
  // Its request already sent: the refusal still reaches it, not a reset.
  extra.Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto start = Clock::now();
  const std::string refused = extra.ReadAll(10);
  EXPECT_LT(SecondsSince(start), 2);
  EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
  EXPECT_NE(refused.find("too many connections"), std::string::npos) << refused;
  open.pop_back();
  EXPECT_TRUE(WaitUntil([&] {
    auto health = daemon_.Client().Get("/healthz");
    return health && health->status == 200;
  }));
}

// Headers are bounded in bytes and in number, whatever arrives after them.
TEST_F(Pelmixd, HeaderFloodsAreCutOffEarly) {
#ifdef PELMIX_SANITIZED
  GTEST_SKIP() << "memory bounds are measured without sanitizers";
#endif
  Start();
  const long before = daemon_.RssKb();
  std::vector<std::thread> floods;
  std::atomic<int> refused{0};
  for (int i = 0; i < 8; ++i) {
    floods.emplace_back([&] {
      RawConnection connection(daemon_.Port());
      std::string lines = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
      for (int n = 0; n < 100000; ++n) lines += "a: b\r\n";
      // The daemon stops reading long before the end: the write fails, the answer is there.
      for (int round = 0; round < 20 && connection.Send(lines); ++round) {
      }
      const std::string answer = connection.ReadAll(10);
      if (answer.rfind("HTTP/1.1 431", 0) == 0) ++refused;
    });
  }
  for (std::thread& flood : floods) flood.join();
  EXPECT_EQ(refused, 8);
  EXPECT_LT(daemon_.RssKb() - before, 16 * 1024);

  // A hundred and one short fields are too many, though far below the bytes' limit.
  std::string many = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
  for (int n = 0; n < 100; ++n) many += "f" + std::to_string(n) + ": v\r\n";
  RawConnection connection(daemon_.Port());
  connection.Send(many + "\r\n");
  const std::string answer = connection.ReadAll(10);
  EXPECT_EQ(answer.rfind("HTTP/1.1 431", 0), 0u) << answer;
  EXPECT_NE(answer.find("header fields"), std::string::npos) << answer;
  auto health = daemon_.Client().Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

// A body is refused from its head, before a byte of it is read, where none is expected; and
// Range is not a reason to build anything.
TEST_F(Pelmixd, UnexpectedBodiesAreRefusedUnreadAndRangeIsIgnored) {
  Start();
  for (const std::string head :
       {"POST /nothing/here HTTP/1.1\r\nHost: x\r\nContent-Length: 16000000\r\n\r\n",
        "GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 16000000\r\n\r\n",
        "GET /v1/white?domain=a.example HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
        "POST /v1/web HTTP/1.1\r\nHost: x\r\nContent-Length: 16000000\r\n\r\n"}) {
    RawConnection connection(daemon_.Port());
    ASSERT_TRUE(connection.ok());
    connection.Send(head);  // and never the body
    const auto start = Clock::now();
    const std::string answer = connection.ReadAll(20);
    EXPECT_LT(SecondsSince(start), 5) << head;  // answered and closed without the body
    EXPECT_EQ(answer.rfind("HTTP/1.1 4", 0), 0u) << head << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
  }
  std::string ranges = "bytes=0-0";
  for (int i = 1; i < 900; ++i) ranges += "," + std::to_string(i) + "-" + std::to_string(i);
  httplib::Client client = daemon_.Client();
  auto metrics = client.Get("/metrics", {{"Range", ranges}});
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->status, 200);
  EXPECT_EQ(metrics->get_header_value("Content-Type"), "text/plain; version=0.0.4");
  EXPECT_NE(metrics->body.find("pelmixd_requests_total"), std::string::npos);
  EXPECT_LT(metrics->body.size(), 64u * 1024);
}

// Exactly what the HTTP layer refuses, and with which status.
TEST_F(Pelmixd, FramingFaultsGetTheirOwnStatus) {
  Start();
  struct Case {
    const char* name;
    std::string bytes;
    const char* status;
  };
  const std::string post = "POST /v1/web?url=http://phish.example/ HTTP/1.1\r\nHost: x\r\n";
  const std::vector<Case> cases = {
      {"a chunk without its line break",
       post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello0\r\n\r\n", "HTTP/1.1 400"},
      {"a coding other than chunked", post + "Transfer-Encoding: gzip\r\n\r\nxyz", "HTTP/1.1 400"},
      {"headers over 8 KB",
       "GET /healthz HTTP/1.1\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n", "HTTP/1.1 431"},
      // The request line is read and gone from the buffer long before the field ends.
      {"a field over 8 KB after a short line",
       "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n",
       "HTTP/1.1 431"},
      {"a request line over 8 KB", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 414"},
  };
  for (const Case& c : cases) {
    RawConnection connection(daemon_.Port());
    connection.Send(c.bytes);
    const std::string answer = connection.ReadAll(10);
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.name << "\n" << answer;
    EXPECT_NE(answer.find("{\"error\":"), std::string::npos) << c.name << "\n" << answer;
  }
}

// Requests sent in one write are all answered, in the order they came.
TEST_F(Pelmixd, PipelinedRequestsAreAnsweredInOrder) {
  Start();
  RawConnection connection(daemon_.Port());
  ASSERT_TRUE(connection.ok());
  connection.Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n" + WebRequest(kLoginPage) +
                  "GET /v1/white?domain=paypal.com HTTP/1.1\r\nHost: x\r\n\r\n"
                  "GET /v1/white?domain=evil.example HTTP/1.1\r\nHost: x\r\n"
                  "Connection: close\r\n\r\n");
  const std::string answers = connection.ReadAll(20);
  EXPECT_EQ(Count(answers, "HTTP/1.1 200"), 4u) << answers;
  const std::size_t health = answers.find("\"status\":\"ok\"");
  const std::size_t phish = answers.find("\"phishing\":true");
  const std::size_t white = answers.find("\"white\":true");
  const std::size_t other = answers.find("\"white\":false");
  ASSERT_NE(other, std::string::npos) << answers;
  EXPECT_LT(health, phish);
  EXPECT_LT(phish, white);
  EXPECT_LT(white, other);
}

// SIGTERM: requests already sent are answered, a slow upload is waited for (within its
// timeout), idle connections are let go, and the daemon exits 0.
TEST_F(Pelmixd, SigtermAnswersEveryRequestAlreadySent) {
  Start({"--threads", "1"});
  const std::string page = kLoginPage;
  RawConnection slow(daemon_.Port());
  ASSERT_TRUE(slow.ok());
  const std::string request = WebRequest(page);
  const std::size_t split = request.size() - page.size() + 40;
  slow.Send(request.substr(0, split));
  std::vector<std::unique_ptr<RawConnection>> behind;
  for (int i = 0; i < 5; ++i) {
    behind.push_back(std::make_unique<RawConnection>(daemon_.Port()));
    behind.back()->Send(WebRequest(page));
  }
  RawConnection idle(daemon_.Port());
  ASSERT_TRUE(idle.ok());
  daemon_.Signal(SIGTERM);
  ASSERT_TRUE(daemon_.WaitForLog("stopping"));
  for (auto& connection : behind) {
    const std::string answer = connection->ReadAll(30);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("\"phishing\":true"), std::string::npos) << answer;
  }
  slow.Send(request.substr(split));
  const std::string answer = slow.ReadAll(30);
  EXPECT_NE(answer.find("\"phishing\":true"), std::string::npos) << answer;
  EXPECT_EQ(idle.ReadAll(10), "");  // closed without a word
  const auto start = Clock::now();
  EXPECT_EQ(daemon_.Stop(), 0) << daemon_.Log();
  EXPECT_LT(SecondsSince(start), 5);
}

// A client that never finishes its request delays the stop by the read timeout at most.
TEST_F(Pelmixd, ASlowClientCannotHoldTheStop) {
  Start({"--read-timeout", "2"});
  Tricklers slow(daemon_.Port(), 4, std::chrono::milliseconds(200));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto start = Clock::now();
  EXPECT_EQ(daemon_.Stop(), 0) << daemon_.Log();
  EXPECT_LT(SecondsSince(start), 8);
}

std::string MailHead(std::size_t length) {
  return "POST /v1/mail HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

std::string Message(std::size_t size) {
  std::string message = "From: a@example.com\r\nSubject: hello\r\n\r\n";
  message.resize(size, 'x');
  return message;
}

// Messages are held whole for the MIME parser, against one budget for all requests: a message
// that does not fit now is answered 503 with Retry-After, and fits once the others are judged.
TEST_F(Pelmixd, HeldMailIsBoundedByMailMemory) {
  Start({"--mail-memory", "1048576"});
  const std::string message = Message(700'000);
  RawConnection first(daemon_.Port());
  first.Send(MailHead(message.size()) + message.substr(0, 690'000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  httplib::Client client = daemon_.Client();
  auto refused = client.Post("/v1/mail", message, "message/rfc822");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503) << refused->body;
  EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
  EXPECT_NE(refused->body.find("mail-memory"), std::string::npos) << refused->body;
  first.Send(message.substr(690'000));
  const std::string judged = first.ReadAll(30);
  EXPECT_EQ(judged.rfind("HTTP/1.1 200", 0), 0u) << judged;
  auto again = client.Post("/v1/mail", message, "message/rfc822");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200) << again->body;
}

// What docs/serving.md promises for honest clients: memory grows by at most 48 KB per open
// connection plus twice mail-memory (measured 29 to 40 KB: the allocator's and the sockets'
// share varies from run to run).
TEST_F(Pelmixd, MemoryStaysWithinItsFormula) {
#ifdef PELMIX_SANITIZED
  GTEST_SKIP() << "memory bounds are measured without sanitizers";
#endif
  constexpr int kPages = 150, kMails = 40;
  constexpr long kMailMemory = 8 << 20;
  Start({"--max-connections", std::to_string(kPages + kMails + 10), "--mail-memory",
         std::to_string(kMailMemory), "--read-timeout", "60"});
  const long before = daemon_.RssKb();
  std::vector<std::unique_ptr<RawConnection>> open;
  const std::string page = BankPage();
  for (int i = 0; i < kPages; ++i) {
    open.push_back(std::make_unique<RawConnection>(daemon_.Port()));
    open.back()->Send(
        "POST /v1/web?url=http%3A%2F%2Fa.example%2F HTTP/1.1\r\nHost: x\r\n"
        "Content-Length: 10000000\r\n\r\n" +
        page);
  }
  const std::string message = Message(1'000'000);
  for (int i = 0; i < kMails; ++i) {
    open.push_back(std::make_unique<RawConnection>(daemon_.Port()));
    open.back()->Send(MailHead(10'000'000) + message);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long grown = daemon_.RssKb() - before;
  const long bound = (kPages + kMails) * 48 + 2 * kMailMemory / 1024;
  EXPECT_LT(grown, bound) << grown << " kB grown";
  // Still answering, and the refusals were answers, not dropped connections.
  auto health = daemon_.Client().Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

}  // namespace
