// srv_pelmix.so: the pelmix service of the c-icap server. Response modification (RESPMOD):
// an HTML response is held until it is judged, on the URL that fetched it, then passed
// unchanged, passed with X-Pelmix-Verdict, or replaced by a block page; everything else is
// answered 204 from the preview, so the proxy streams it untouched.
//
// c-icap loads the service once in its main process and forks its children from it, each
// serving requests on several threads: the module and the knowledge base are loaded in the
// main process and inherited; each child checks the knowledge base file for a new one on a
// thread of its own and swaps it in the way every pelmix host reloads (a file that does not
// load leaves the old one serving, logged).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <c_icap/c-icap.h>
#include <c_icap/debug.h>
#include <c_icap/header.h>
#include <c_icap/request.h>
#include <c_icap/service.h>
#include <c_icap/simple_api.h>
#include <c_icap/stats.h>
}

#include "tools/hostkit/module_host.h"
#include "tools/pelmix-icap/response_judge.h"
#include "tools/pelmix-icap/settings.h"
#include "tools/servekit/service_holder.h"

namespace pelmix::icap {
namespace {

// Bytes of a passing body held at once once it is judged: past this the proxy waits.
constexpr std::size_t kPassWindow = 64 * 1024;
// The preview asked of the proxy: enough to see the start of a page.
constexpr int kPreviewBytes = 1024;

Settings gSettings;
std::string gSettingsError;  // the first bad directive
servekit::ServingHost gServing;

struct Stats {
  int requests = -1, judged = -1, phishing = -1, clean = -1, passedUnjudged = -1, blocked = -1,
      unchecked = -1, scannedKbs = -1, judgeMs = -1;
} gStats;

void Count(int id, int n = 1) {
  if (id >= 0) ci_stat_uint64_inc(id, n);
}

void Log(const std::string& line) { ci_debug_printf(1, "pelmix: %s\n", line.c_str()); }

// The knowledge base file's identity; a new one is loaded when it changes.
struct FileMark {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime = 0;
  bool operator==(const FileMark&) const = default;
};
FileMark MarkOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size,
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// One watcher per process: a forked child has none of its parent's threads.
std::mutex gWatcherMutex;
pid_t gWatcherPid = 0;
std::atomic<bool> gStopping{false};

void WatchKnowledgeBase() {
  const std::string path = gServing.services->KnowledgeBasePath();
  FileMark loaded = MarkOf(path);
  while (!gStopping.load()) {
    std::this_thread::sleep_for(std::chrono::seconds(gSettings.reloadSeconds));
    const FileMark now = MarkOf(path);
    if (now == loaded) continue;
    loaded = now;
    if (const auto failure = gServing.services->Load()) {
      Log("reload failed, still serving the previous knowledge base: " + failure->message);
    } else {
      Log("knowledge base " + path + " reloaded");
    }
  }
}

void EnsureWatcher() {
  if (gSettings.reloadSeconds == 0) return;
  std::lock_guard<std::mutex> lock(gWatcherMutex);
  if (gWatcherPid == ::getpid()) return;
  gWatcherPid = ::getpid();
  std::thread(WatchKnowledgeBase).detach();
}

// --- configuration -------------------------------------------------------------------------

int SetDirective(const char* directive, const char** argv, void*) {
  std::vector<std::string> words;
  for (int i = 0; argv != nullptr && argv[i] != nullptr; ++i) words.emplace_back(argv[i]);
  const std::string error = ApplySetting(gSettings, directive, words);
  if (!error.empty()) {
    Log(std::string("pelmix.") + directive + ": " + error);
    if (gSettingsError.empty()) gSettingsError = error;
    return 0;
  }
  return 1;
}

ci_conf_entry gConfTable[] = {
    {"Module", nullptr, SetDirective, "libpelmix.so, the module"},
    {"KnowledgeBase", nullptr, SetDirective, "the knowledge base file"},
    {"Action", nullptr, SetDirective, "block (default) or tag"},
    {"OnError", nullptr, SetDirective, "open (default: pass, tagged unchecked) or closed"},
    {"ScanBytes", nullptr, SetDirective, "decoded bytes of a page judged (default 2 MiB)"},
    {"HoldBytes", nullptr, SetDirective, "raw body bytes held for a verdict (default 60 KiB)"},
    {"Level", nullptr, SetDirective, "protection level, 1 to 3 (default 2)"},
    {"ReloadSeconds", nullptr, SetDirective, "knowledge base checked every N s (0: never)"},
    {"AllowHosts", nullptr, SetDirective, "hosts never judged"},
    {"DenyHosts", nullptr, SetDirective, "hosts always blocked"},
    {nullptr, nullptr, nullptr, nullptr}};

int InitService(ci_service_xdata_t* xdata, struct ci_server_conf*) {
  ci_service_set_preview(xdata, kPreviewBytes);
  ci_service_enable_204(xdata);
  ci_service_set_transfer_preview(xdata, "*");
  ci_service_set_istag(xdata, "pelmix-1");
  const auto stat = [](const char* label, int type = STAT_INT64_T) {
    return ci_stat_entry_register(const_cast<char*>(label), type,
                                  const_cast<char*>("Service pelmix"));
  };
  gStats.requests = stat("Requests");
  gStats.judged = stat("Pages judged");
  gStats.phishing = stat("Phishing");
  gStats.clean = stat("Clean");
  gStats.passedUnjudged = stat("Passed unjudged");
  gStats.blocked = stat("Blocked");
  gStats.unchecked = stat("Unchecked (failures)");
  gStats.scannedKbs = stat("Bytes judged", STAT_KBS_T);
  gStats.judgeMs = stat("Milliseconds judging");
  return CI_OK;
}

int PostInitService(ci_service_xdata_t*, struct ci_server_conf*) {
  if (!gSettingsError.empty()) return CI_ERROR;
  if (gSettings.module.empty() || gSettings.knowledgeBase.empty()) {
    Log("pelmix.Module and pelmix.KnowledgeBase must name the module and the knowledge base");
    return CI_ERROR;
  }
  if (const auto failure =
          servekit::StartServing(gSettings.module, gSettings.knowledgeBase, gServing)) {
    Log("cannot start: " + failure->message);
    return CI_ERROR;
  }
  Log("knowledge base " + gServing.kbPath + " loaded; action " +
      (gSettings.action == Action::kBlock ? "block" : "tag") + ", failures " +
      (gSettings.failClosed ? "closed" : "open"));
  return CI_OK;
}

void CloseService() { gStopping = true; }

// --- one request ---------------------------------------------------------------------------

struct Request {
  std::string url;
  std::unique_ptr<ResponseJudge> judge;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  bool decided = false;
  bool block = false;
  bool eof = false;
  std::string out;  // bytes waiting to go to the proxy: the held body, or the block page
  std::size_t sent = 0;
};

std::string UrlOf(ci_request_t* req) {
  std::vector<char> buffer(8192);
  if (ci_http_request_url(req, buffer.data(), static_cast<int>(buffer.size())) <= 0) return {};
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

void* InitRequestData(ci_request_t* req) {
  Count(gStats.requests);
  EnsureWatcher();
  auto* r = new Request();
  r->url = UrlOf(req);
  return r;
}

void ReleaseRequestData(void* data) { delete static_cast<Request*>(data); }

// Applies the outcome to the response and lets the body go.
void Decide(ci_request_t* req, Request& r, const Outcome& outcome) {
  r.decided = true;
  if (outcome.judged) {
    Count(gStats.judged);
    Count(outcome.phishing ? gStats.phishing : gStats.clean);
    // A byte counter of its own kind: counted in bytes, shown in kilobytes.
    if (r.judge && gStats.scannedKbs >= 0)
      ci_stat_kbs_inc(gStats.scannedKbs, static_cast<int>(r.judge->Decoded()));
  }
  if (!outcome.failure.empty()) {
    Count(gStats.unchecked);
    Log("unchecked " + r.url + ": " + outcome.failure);
  }
  const auto elapsed = std::chrono::steady_clock::now() - r.started;
  Count(gStats.judgeMs,
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  r.judge.reset();
  const std::string field = std::string(kVerdictHeader) + ": " + outcome.header;
  if (outcome.block) {
    Count(gStats.blocked);
    r.block = true;
    r.out = outcome.page;
    r.sent = 0;
    ci_http_response_reset_headers(req);
    ci_http_response_add_header(req, "HTTP/1.1 403 Forbidden");
    ci_http_response_add_header(req, "Content-Type: text/html; charset=utf-8");
    ci_http_response_add_header(req, "Cache-Control: no-store");
    ci_http_response_add_header(req,
                                ("Content-Length: " + std::to_string(outcome.page.size())).c_str());
    if (!outcome.header.empty()) ci_http_response_add_header(req, field.c_str());
  } else if (!outcome.header.empty()) {
    // The origin's own cannot stand, however many it sent.
    for (int i = 0; i < 1000 && ci_http_response_remove_header(req, kVerdictHeader); ++i) {
    }
    ci_http_response_add_header(req, field.c_str());
  }
  ci_req_unlock_data(req);
}

// Takes body bytes before the verdict: held for the proxy and judged.
void Take(ci_request_t* req, Request& r, const char* data, std::size_t n) {
  r.out.append(data, n);
  if (r.judge->Take(std::string_view(data, n))) Decide(req, r, r.judge->Finish());
}

int CheckPreview(char* preview, int length, ci_request_t* req) {
  auto* r = static_cast<Request*>(ci_service_data(req));
  if (!ci_req_hasbody(req)) return CI_MOD_ALLOW204;
  const char* type = ci_http_response_get_header(req, "Content-Type");
  const std::string host = HostOf(r->url);
  if (type == nullptr || !IsJudgedType(type) || r->url.empty() ||
      HostListed(host, gSettings.allowHosts)) {
    Count(gStats.passedUnjudged);
    return CI_MOD_ALLOW204;
  }
  if (HostListed(host, gSettings.denyHosts)) {
    Decide(req, *r, Denied(gSettings, r->url));
    return CI_MOD_CONTINUE;
  }
  const char* encodingHeader = ci_http_response_get_header(req, "Content-Encoding");
  const Encoding encoding = EncodingOf(encodingHeader != nullptr ? encodingHeader : "");
  const std::shared_ptr<const servekit::ServingService> service = gServing.services->Current();
  if (encoding == Encoding::kUnknown || !service) {
    const Outcome outcome =
        Unchecked(gSettings, r->url,
                  !service ? "no knowledge base is loaded"
                           : std::string("Content-Encoding ") + encodingHeader + " is not decoded");
    if (!outcome.block) {
      // Nothing to hold: the response passes as it is, with the tag.
      Decide(req, *r, outcome);
      if (length > 0) r->out.append(preview, static_cast<std::size_t>(length));
      r->eof = ci_req_hasalldata(req);
      return CI_MOD_CONTINUE;
    }
    Decide(req, *r, outcome);
    return CI_MOD_CONTINUE;
  }
  r->judge = std::make_unique<ResponseJudge>(service, gSettings, r->url, encoding);
  ci_req_lock_data(req);
  if (length > 0) Take(req, *r, preview, static_cast<std::size_t>(length));
  if (ci_req_hasalldata(req)) {
    r->eof = true;
    if (!r->decided) Decide(req, *r, r->judge->Finish());
  }
  return CI_MOD_CONTINUE;
}

int EndOfData(ci_request_t* req) {
  auto* r = static_cast<Request*>(ci_service_data(req));
  r->eof = true;
  if (!r->decided && r->judge) Decide(req, *r, r->judge->Finish());
  return CI_MOD_DONE;
}

int ServiceIo(char* wbuf, int* wlen, char* rbuf, int* rlen, int iseof, ci_request_t* req) {
  auto* r = static_cast<Request*>(ci_service_data(req));
  if (iseof) r->eof = true;
  if (rbuf != nullptr && rlen != nullptr && *rlen > 0) {
    const auto n = static_cast<std::size_t>(*rlen);
    if (!r->decided && r->judge) {
      Take(req, *r, rbuf, n);
    } else if (r->block) {
      // The body the block page replaces is read and dropped.
    } else {
      // Passing: keep at most a window ahead of what the proxy has taken.
      const std::size_t held = r->out.size() - r->sent;
      const std::size_t room = held >= kPassWindow ? 0 : kPassWindow - held;
      const std::size_t kept = std::min(room, n);
      r->out.append(rbuf, kept);
      *rlen = static_cast<int>(kept);
    }
  }
  if (wbuf != nullptr && wlen != nullptr) {
    if (!r->decided) {
      *wlen = 0;
    } else {
      const std::size_t left = r->out.size() - r->sent;
      const std::size_t n = std::min(left, static_cast<std::size_t>(std::max(*wlen, 0)));
      std::memcpy(wbuf, r->out.data() + r->sent, n);
      r->sent += n;
      if (r->sent == r->out.size() && !r->block) {
        r->out.clear();  // what went out is not held
        r->sent = 0;
      }
      *wlen = static_cast<int>(n);
      if (n == 0 && r->eof) *wlen = CI_EOF;
      if (n == 0 && r->block && r->sent == r->out.size()) *wlen = CI_EOF;
    }
  }
  return CI_OK;
}

}  // namespace
}  // namespace pelmix::icap

extern "C" {
CI_DECLARE_MOD_DATA ci_service_module_t service = {
    "pelmix",
    "pelmix anti-phishing: judges HTML responses, blocks or tags phishing",
    ICAP_RESPMOD,
    pelmix::icap::InitService,
    pelmix::icap::PostInitService,
    pelmix::icap::CloseService,
    pelmix::icap::InitRequestData,
    pelmix::icap::ReleaseRequestData,
    pelmix::icap::CheckPreview,
    pelmix::icap::EndOfData,
    pelmix::icap::ServiceIo,
    pelmix::icap::gConfTable,
    nullptr};
}
