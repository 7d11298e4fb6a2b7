#include "tools/pelmixd/connection.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/write.hpp>
#include <limits>

namespace pelmix::pelmixd {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

bool IsHttpError(const beast::error_code& error) {
  return error.category() == http::make_error_code(http::error::bad_method).category();
}

// Whether a comma-separated header holds `token`, in any case.
bool HasToken(beast::string_view value, beast::string_view token) {
  for (const auto part : http::token_list{value}) {
    if (beast::iequals(part, token)) return true;
  }
  return false;
}

}  // namespace

void ConnectionSet::Add(const std::shared_ptr<Connection>& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_.emplace(connection.get(), connection);
}

void ConnectionSet::Remove(const Connection* connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(connection);
  if (open_.empty()) empty_.notify_all();
}

std::size_t ConnectionSet::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_.size();
}

void ConnectionSet::StopAll() {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, weak] : open_) {
      if (auto connection = weak.lock()) open.push_back(std::move(connection));
    }
  }
  for (const auto& connection : open) connection->Stop();
}

bool ConnectionSet::WaitEmpty(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return empty_.wait_until(lock, deadline, [&] { return open_.empty(); });
}

Connection::Connection(tcp::socket socket, const ConnectionContext& context)
    : context_(context),
      stream_(std::move(socket)),
      idle_(stream_.get_executor()),
      buffer_(kReceiveBufferBytes) {
  beast::error_code ignored;
  // Headers and body leave in one write, but the next answer on a keep-alive connection must
  // not wait for the ACK of the last.
  stream_.socket().set_option(tcp::no_delay(true), ignored);
}

Connection::~Connection() {
  if (inRequest_) context_.metrics.LeaveRequest();
  context_.connections.Remove(this);
}

void Connection::Start() {
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
    // A new connection has come to send a request: the read timeout counts from now, for the
    // wait and the request together.
    const auto timeout = std::chrono::seconds(self->context_.options.readTimeout);
    self->deadline_ = Clock::now() + timeout;
    self->fresh_ = true;
    self->WaitForRequest(timeout);
  });
}

void Connection::Stop() {
  net::post(stream_.get_executor(), [self = shared_from_this()] { self->OnStop(); });
}

void Connection::OnStop() {
  stopping_ = true;
  if (!waiting_) return;  // in a request: its answer says close
  if (idle_.expiry() - Clock::now() > kStopGrace) {
    idle_.expires_after(kStopGrace);  // the earlier wait ends as aborted
    idle_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (!error && self->waiting_) self->stream_.socket().cancel();
    });
  }
}

// Waiting for a request holds no thread: the socket is watched until it can be read, or the
// wait ends. Only then does the request's deadline start.
void Connection::WaitForRequest(Clock::duration wait) {
  if (context_.stopping.load(std::memory_order_relaxed)) stopping_ = true;
  if (buffer_.size() > 0) return ReadHeader();  // pipelined: the next request is here
  if (stopping_ && wait > kStopGrace) wait = kStopGrace;
  waiting_ = true;
  idle_.expires_after(wait);
  idle_.async_wait([self = shared_from_this()](beast::error_code error) {
    if (!error && self->waiting_) self->stream_.socket().cancel();
  });
  stream_.socket().async_wait(tcp::socket::wait_read,
                              [self = shared_from_this()](beast::error_code error) {
                                self->waiting_ = false;
                                self->idle_.cancel();
                                if (error) return self->Close();
                                self->ReadHeader();
                              });
}

void Connection::ReadHeader() {
  endpoint_ = Endpoint::kOther;
  // A connection's first request has its deadline from the connection's start; every later
  // one from its first byte.
  if (!fresh_) deadline_ = Clock::now() + std::chrono::seconds(context_.options.readTimeout);
  fresh_ = false;
  parser_.emplace();
  parser_->header_limit(kMaxHeaderBytes);
  // max-body is counted here, for chunked bodies too. (Beast's "no limit", boost::none, is
  // taken as a limit below every length by this version's comparison.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  received_ = 0;
  stream_.expires_at(deadline_);
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnHeader(error); });
}

void Connection::OnHeader(beast::error_code error) {
  if (error) {
    endpoint_ = Endpoint::kOther;
    // A request that did not arrive within the read timeout: the stream has closed the
    // connection already.
    if (error == beast::error::timeout) return Close();
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
      // The parser takes the request line out of the buffer once it has read it whole.
      const int status = parser_->get().target().empty() ? 414 : 431;
      return Respond(ErrorAnswer(status, StatusText(status), true));
    }
    if (IsHttpError(error) && error != http::error::end_of_stream &&
        error != http::error::partial_message) {
      return Respond(ErrorAnswer(400, "malformed request: " + error.message(), true));
    }
    return Close();  // the client went away
  }
  inRequest_ = true;
  began_ = Clock::now();
  context_.metrics.EnterRequest();
  const auto& request = parser_->get();
  std::size_t fields = 0;
  for (auto it = request.begin(); it != request.end(); ++it) ++fields;
  if (fields > kMaxHeaderFields) {
    return Respond(
        ErrorAnswer(431, "more than " + std::to_string(kMaxHeaderFields) + " header fields", true));
  }
  // Only chunked is understood; a body in another coding has no end we could find, and the
  // rest of it would be read as the next request.
  if (request.find(http::field::transfer_encoding) != request.end() && !parser_->chunked()) {
    return Respond(ErrorAnswer(400, "a Transfer-Encoding other than chunked is refused", true));
  }
  RequestHead head;
  const auto method = request.method_string();
  const auto target = request.target();
  head.method = {method.data(), method.size()};
  head.target = {target.data(), target.size()};
  const auto type = request[http::field::content_type];
  head.multipart = type.size() >= 19 && beast::iequals(type.substr(0, 19), "multipart/form-data");
  const auto length = parser_->content_length();
  head.hasBody = parser_->chunked() || (length && *length > 0);
  if (length && *length > context_.options.maxBody) {
    return Respond(ErrorAnswer(413,
                               "the body is larger than the limit of " +
                                   std::to_string(context_.options.maxBody) + " bytes",
                               true));
  }

  Routed routed;
  try {
    routed = context_.endpoints.Route(head);
  } catch (const std::exception&) {
    routed.answer = ErrorAnswer(500, StatusText(500), true);
  }
  endpoint_ = routed.endpoint;
  if (routed.answer) {
    // A body left unread must not be taken for the next request.
    if (head.hasBody) routed.answer->close = true;
    return Respond(std::move(*routed.answer));
  }
  reader_ = std::move(routed.body);
  if (parser_->is_done()) return Finished();
  ContinueThenRead();
}

// A client that asked to be told before it sends the body (curl does for large ones) is told.
void Connection::ContinueThenRead() {
  const auto& request = parser_->get();
  if (request.version() < 11 || !HasToken(request[http::field::expect], "100-continue")) {
    return ReadBody();
  }
  stream_.expires_after(std::chrono::seconds(context_.options.writeTimeout));
  net::async_write(stream_, net::buffer(kContinue, sizeof kContinue - 1),
                   [self = shared_from_this()](beast::error_code error, std::size_t) {
                     if (error) return self->Close();
                     self->stream_.expires_at(self->deadline_);  // the request's own, going on
                     self->ReadBody();
                   });
}

void Connection::ReadBody() {
  auto& body = parser_->get().body();
  body.data = chunk_.data();
  body.size = chunk_.size();
  http::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnBody(error); });
}

void Connection::OnBody(beast::error_code error) {
  if (error == http::error::need_buffer) error = {};
  if (error) {
    if (IsHttpError(error) && error != http::error::end_of_stream &&
        error != http::error::partial_message) {
      return Respond(ErrorAnswer(400, "the body could not be read: " + error.message(), true));
    }
    return Close();
  }
  const std::size_t got = chunk_.size() - parser_->get().body().size;
  received_ += got;
  if (received_ > context_.options.maxBody) {
    return Respond(ErrorAnswer(413,
                               "the body is larger than the limit of " +
                                   std::to_string(context_.options.maxBody) + " bytes",
                               true));
  }
  try {
    if (got > 0) {
      if (auto answer = reader_->Take({chunk_.data(), got})) {
        answer->close = answer->close || !parser_->is_done();  // the rest is not read
        return Respond(std::move(*answer));
      }
    }
  } catch (const std::exception&) {
    return Respond(ErrorAnswer(500, StatusText(500), true));
  }
  if (parser_->is_done()) return Finished();
  ReadBody();
}

void Connection::Finished() {
  std::optional<Answer> answer;
  try {
    answer = reader_->Finish();
  } catch (const std::exception&) {
    answer = ErrorAnswer(500, StatusText(500), true);
  }
  Respond(std::move(*answer));
}

void Connection::Respond(Answer answer) {
  const bool parsed = parser_ && parser_->is_header_done();
  const unsigned version = parsed ? parser_->get().version() : 11;
  response_.emplace(static_cast<http::status>(answer.status), version);
  auto& response = *response_;
  response.set(http::field::content_type, answer.contentType);
  if (answer.retryAfter > 0)
    response.set(http::field::retry_after, std::to_string(answer.retryAfter));
  response.body() = std::move(answer.body);
  response.prepare_payload();
  ++served_;
  // Once the daemon stops, a connection ends with its last request already sent: pipelined
  // ones waiting in the buffer are answered first.
  const bool stopping = stopping_ || context_.stopping.load(std::memory_order_relaxed);
  bool close = answer.close || !parsed || (stopping && buffer_.size() == 0) ||
               served_ >= context_.options.keepAliveRequests || !parser_->get().keep_alive();
  if (close) {
    response.set(http::field::connection, "close");
  } else if (HasToken(parser_->get()[http::field::connection], "keep-alive")) {
    // HTTP/1.1 keeps connections open by default, but some clients (Rspamd's) reuse one only
    // when the answer says so in so many words.
    response.set(http::field::connection, "keep-alive");
  }
  status_ = answer.status;
  reader_.reset();  // the session or the message goes now, not when the answer is sent
  stream_.expires_after(std::chrono::seconds(context_.options.writeTimeout));
  http::async_write(stream_, response,
                    [self = shared_from_this(), close](beast::error_code error, std::size_t) {
                      self->OnWritten(error, close);
                    });
}

void Connection::OnWritten(beast::error_code error, bool close) {
  EndRequest();
  if (error) return Close();
  if (close) return Linger();
  WaitForRequest(std::chrono::seconds(context_.options.keepAliveTimeout));
}

void Connection::EndRequest() {
  const double seconds =
      inRequest_ ? std::chrono::duration<double>(Clock::now() - began_).count() : 0;
  context_.metrics.CountRequest(endpoint_, status_, seconds);
  if (inRequest_) context_.metrics.LeaveRequest();
  inRequest_ = false;
  response_.reset();
  parser_.reset();
}

// The answer is out; what the client still sends (a refused body) is read and dropped for a
// moment, so that closing with unread bytes does not reset the connection before the client
// has read the answer.
void Connection::Linger() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  if (lingered_ == 0) stream_.expires_after(kLingerTime);
  stream_.async_read_some(net::buffer(chunk_),
                          [self = shared_from_this()](beast::error_code error, std::size_t n) {
                            self->lingered_ += n;
                            if (error || self->lingered_ >= kLingerBytes) return self->Close();
                            self->Linger();
                          });
}

void Connection::Close() {
  beast::error_code ignored;
  idle_.cancel();
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
}

}  // namespace pelmix::pelmixd
