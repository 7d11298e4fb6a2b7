// The fixed cost of a verdict: what one page or message costs beyond the scanning of its
// bytes, through the module's session ABI as a host judges it (a session on the page URL or a
// mail session, the input handed over, the verdict and both records asked for). A tiny page
// (40 bytes) and a 16 KB one, web and mail, on the default knowledge base, next to the HTML5
// parser over the same pages in the same process. The time of each is that of one verdict.
//
//   build/bin/pelmix_bench --benchmark_filter=VerdictCost
#include <benchmark/benchmark.h>

#include <string>

#include "bench/html_pages.h"
#include "framework/uvo/anti_phishing.h"
#include "host/host.h"
#include "host/stream.h"
#include "services/anti_phishing/heuristic/source/anti_phishing.h"
#include "tools/hostkit/mail_scan.h"
#include "tools/mail/message_buffer.h"

#ifdef PELMIX_HAVE_GUMBO
#include <gumbo.h>
#endif

namespace {

using namespace cf::services::anti_phishing;

constexpr std::size_t kChunk = 4096;
constexpr char kTinyPage[] = "<html><body><p>hello there</p></body></html>";

class Service {
 public:
  Service() {
    file_ = pelmix::host::FileStream::Open(PELMIX_DEFAULT_KB);
    if (!file_) return;
    auto holder = heuristic::TracerHolder::Acquire(host_.tracer.Get());
    host_.tracer->SetTraceLevel(0);
    service_ = uvo::Ptr<heuristic::AntiPhishing>::Adopt(
        heuristic::AntiPhishing::Create(host_.locator.Get(), file_.Get(), holder));
    service_->GetHttpSessionFactory(web_.Receive());
    service_->GetMailSessionFactory(mail_.Receive());
  }
  IHttpSessionFactory* web() const { return web_.Get(); }
  IMailSessionFactory* mail() const { return mail_.Get(); }

 private:
  pelmix::host::Host host_;
  uvo::Ptr<pelmix::host::FileStream> file_;
  uvo::Ptr<heuristic::AntiPhishing> service_;
  uvo::Ptr<IHttpSessionFactory> web_;
  uvo::Ptr<IMailSessionFactory> mail_;
};

Service& TheService() {
  static Service service;
  return service;
}

const std::string& Page(std::size_t size) {
  static const std::string tiny = kTinyPage;
  static const std::string sixteen = bench_pages::SyntheticPage().substr(0, 16 * 1024);
  return size == 0 ? tiny : sixteen;
}

// A message whose one HTML part is the page.
const std::string& Message(std::size_t size) {
  static std::string messages[2];
  std::string& message = messages[size == 0 ? 0 : 1];
  if (message.empty()) {
    message =
        "From: Example Bank <service@examplebank.example.net>\r\nTo: you@example.org\r\n"
        "Subject: Your account\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n" +
        Page(size);
  }
  return message;
}

// Reports the verdicts per second (items) and the bytes; the time column is the time of one
// verdict.
void PerVerdict(benchmark::State& state, std::size_t bytes) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void BM_VerdictCostWeb(benchmark::State& state) {
  IHttpSessionFactory* sessions = TheService().web();
  if (sessions == nullptr) return state.SkipWithError("the default knowledge base did not load");
  const std::string& page = Page(static_cast<std::size_t>(state.range(0)));
  const SessionSettings settings{2};
  for (auto _ : state) {
    uvo::Ptr<IHttpSession> session;
    sessions->CreateSession(&settings, "http://login.bank-example.net/signin", nullptr,
                            session.Receive());
    for (std::size_t at = 0; at < page.size(); at += kChunk) {
      const std::size_t n = std::min(kChunk, page.size() - at);
      session->AppendHtml({page.data() + at, page.data() + at + n});
    }
    Verdict verdict{};
    HeuristicVerdictInfo info{};
    session->GetVerdict(&verdict);
    session->GetHeuristicVerdictInfo(&info);
    benchmark::DoNotOptimize(info.weight);
  }
  PerVerdict(state, page.size());
}
BENCHMARK(BM_VerdictCostWeb)
    ->Arg(0)
    ->Arg(16 * 1024)
    ->ArgName("bytes")
    ->Unit(benchmark::kMicrosecond);

void BM_VerdictCostMail(benchmark::State& state) {
  IMailSessionFactory* sessions = TheService().mail();
  if (sessions == nullptr) return state.SkipWithError("the default knowledge base did not load");
  const std::string& text = Message(static_cast<std::size_t>(state.range(0)));
  pelmix::mail::MessageBuffer message;
  message.Take(text);
  message.index = 1;
  const pelmix::hostkit::MailScanOptions options;
  for (auto _ : state) {
    const pelmix::hostkit::Judgement judged =
        pelmix::hostkit::ScanMessage(*sessions, message, options);
    benchmark::DoNotOptimize(judged.weight);
  }
  PerVerdict(state, text.size());
}
BENCHMARK(BM_VerdictCostMail)
    ->Arg(0)
    ->Arg(16 * 1024)
    ->ArgName("bytes")
    ->Unit(benchmark::kMicrosecond);

#ifdef PELMIX_HAVE_GUMBO
void BM_VerdictCostHtml5Parser(benchmark::State& state) {
  const std::string& page = Page(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    benchmark::DoNotOptimize(output->root);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
  PerVerdict(state, page.size());
}
BENCHMARK(BM_VerdictCostHtml5Parser)
    ->Arg(0)
    ->Arg(16 * 1024)
    ->ArgName("bytes")
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
