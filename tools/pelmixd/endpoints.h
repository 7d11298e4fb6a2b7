// What pelmixd answers, apart from how the bytes travel: a request's head is routed to an
// answer made at once or to a reader of its body, which judges the page or message as it
// arrives and then answers. Every answer is JSON except /metrics; every error is
// {"error":"TEXT"}.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/pelmixd/metrics.h"
#include "tools/pelmixd/options.h"
#include "tools/pelmixd/request_target.h"
#include "tools/servekit/service_holder.h"

namespace pelmix::pelmixd {

inline constexpr char kJsonType[] = "application/json";

struct Answer {
  int status = 200;
  std::string body;
  const char* contentType = kJsonType;
  bool close = false;  // the connection ends with this answer
  int retryAfter = 0;  // seconds, sent as Retry-After when set
};

// {"error": TEXT} with `status`.
Answer ErrorAnswer(int status, const std::string& error, bool close = false);
// The words of an error the HTTP layer finds by itself (a bad request line, a timeout).
const char* StatusText(int status);

// The bytes of message bodies that all requests together may hold at once: the MIME parser
// needs a message whole, so without it every connection could hold one of max-body.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit) : limit_(limit) {}
  // Takes `bytes` from the budget; false (and nothing taken) when they do not fit.
  bool Reserve(std::size_t bytes);
  void Release(std::size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }
  std::size_t limit() const { return limit_; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> held_{0};
};

// The body of one request, as it arrives. Its calls may come from different threads, one at
// a time.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Null to go on; an answer to end the request now (the rest of the body is not read).
  virtual std::optional<Answer> Take(std::string_view chunk) = 0;
  // The answer once the whole body was taken.
  virtual Answer Finish() = 0;
};

struct RequestHead {
  std::string_view method;
  std::string_view target;
  bool multipart = false;  // Content-Type multipart/form-data
  bool hasBody = false;    // a Content-Length above 0, or a chunked body
};

struct Routed {
  Endpoint endpoint = Endpoint::kOther;
  std::optional<Answer> answer;      // answered from the head alone
  std::unique_ptr<BodyReader> body;  // or: the body is read into this, then it answers
};

class Endpoints {
 public:
  Endpoints(const Options& options, servekit::ServiceHolder& services, Metrics& metrics,
            MemoryBudget& mailMemory);

  Routed Route(const RequestHead& head);

 private:
  std::optional<Routed> Refused(Endpoint endpoint, const RequestTarget& target,
                                const RequestHead& head, const char* what,
                                std::int32_t& level) const;
  Routed Web(const RequestTarget& target, const RequestHead& head);
  Routed Mail(const RequestTarget& target, const RequestHead& head);
  Answer White(const RequestTarget& target);
  Answer Health();

  const Options& options_;
  servekit::ServiceHolder& services_;
  Metrics& metrics_;
  MemoryBudget& mailMemory_;
};

}  // namespace pelmix::pelmixd
