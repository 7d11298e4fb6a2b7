// One client connection of pelmixd, driven by the event loop: it waits for a request without
// holding a thread, reads its head and body within one deadline for the whole request, hands
// the body to the endpoint's reader as it arrives, and answers requests in the order they came
// (pipelined ones too). A connection lives on one event loop, run by one thread: its steps run
// one at a time.
#pragma once

#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "tools/pelmixd/endpoints.h"
#include "tools/pelmixd/metrics.h"
#include "tools/pelmixd/options.h"

namespace pelmix::pelmixd {

// The request line and headers together, in bytes; past it: 414 (no line ended yet) or 431.
inline constexpr std::uint32_t kMaxHeaderBytes = 8 * 1024;
// Header fields of one request; past it: 431.
inline constexpr std::size_t kMaxHeaderFields = 100;
// What a connection keeps of the bytes it received and has not parsed yet.
inline constexpr std::size_t kReceiveBufferBytes = 16 * 1024;
// The piece of a body handed to its reader at a time.
inline constexpr std::size_t kBodyChunkBytes = 16 * 1024;
// Once the daemon stops, how long a connection without a request in progress still waits for
// one (a request may cross the stop on the wire).
inline constexpr std::chrono::milliseconds kStopGrace{500};
// A refused request's unread body is read and dropped for at most this long and this many
// bytes before the connection closes, so that the answer is not lost to a reset.
inline constexpr std::chrono::milliseconds kLingerTime{1000};
inline constexpr std::size_t kLingerBytes = 16 * 1024 * 1024;

class Connection;

// The connections open now: counted for the limit, told when the daemon stops, waited for.
class ConnectionSet {
 public:
  void Add(const std::shared_ptr<Connection>& connection);
  void Remove(const Connection* connection);
  std::size_t size() const;
  // Tells each open connection that the daemon stops.
  void StopAll();
  // Waits until none is open; false when `deadline` came first.
  bool WaitEmpty(std::chrono::steady_clock::time_point deadline);

 private:
  mutable std::mutex mutex_;
  std::condition_variable empty_;
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> open_;
};

struct ConnectionContext {
  const Options& options;
  Endpoints& endpoints;
  Metrics& metrics;
  const std::atomic<bool>& stopping;
  ConnectionSet& connections;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `socket` is on the loop the connection lives on.
  Connection(boost::asio::ip::tcp::socket socket, const ConnectionContext& context);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Waits for the first request.
  void Start();
  // The daemon stops (from any thread): a connection waiting for a request waits at most
  // kStopGrace more; one in a request answers it with Connection: close.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

  void WaitForRequest(Clock::duration wait);
  void OnStop();
  void ReadHeader();
  void OnHeader(boost::beast::error_code error);
  void ContinueThenRead();
  void ReadBody();
  void OnBody(boost::beast::error_code error);
  // The body is read whole: the reader's answer (a 500 when it fails).
  void Finished();
  // Answers and then reads the next request or closes. `knownRequest`: the head was parsed.
  void Respond(Answer answer);
  void OnWritten(boost::beast::error_code error, bool close);
  void Linger();
  void Close();
  void EndRequest();

  const ConnectionContext context_;
  boost::beast::tcp_stream stream_;
  boost::asio::steady_timer idle_;
  boost::beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::array<char, kBodyChunkBytes> chunk_;

  // The request in progress.
  bool waiting_ = false;  // for the first byte of a request
  bool fresh_ = false;    // the connection's first request, whose deadline runs from its start
  Clock::time_point deadline_;  // by which the request in progress must have arrived whole
  bool inRequest_ = false;      // its head was read, its answer not yet written
  Clock::time_point began_;
  Endpoint endpoint_ = Endpoint::kOther;
  std::unique_ptr<BodyReader> reader_;
  std::uint64_t received_ = 0;
  int status_ = 0;
  std::optional<boost::beast::http::response<boost::beast::http::string_body>> response_;
  std::size_t lingered_ = 0;
  unsigned served_ = 0;  // requests answered on this connection
  bool stopping_ = false;
};

}  // namespace pelmix::pelmixd
