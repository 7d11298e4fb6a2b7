#include "tools/pelmixd/server.h"

#include <sys/socket.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <thread>
#include <vector>

#include "tools/servekit/log.h"

namespace pelmix::pelmixd {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr char kTooMany[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
    "Content-Length: 48\r\nRetry-After: 1\r\nConnection: close\r\n\r\n"
    "{\"error\":\"too many connections: try again soon\"}";
static_assert(sizeof "{\"error\":\"too many connections: try again soon\"}" - 1 == 48);

// Past the limit a connection is told so at once and closed; the answer is small enough for
// any socket buffer, so the write does not wait. What the client already sent is read first
// (without waiting), so that the close does not reset the connection before the answer is
// read.
void RefuseBusy(tcp::socket& socket) {
  const int fd = socket.native_handle();
  [[maybe_unused]] const ssize_t sent =
      ::send(fd, kTooMany, sizeof kTooMany - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  char sink[4096];
  for (std::size_t drained = 0; drained < kBusyDrainBytes;) {
    const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  socket.close(ignored);
}

bool WantsPause(const boost::system::error_code& error) {
  return error == net::error::no_descriptors || error == net::error::no_buffer_space ||
         error == net::error::no_memory || error.value() == ENFILE;
}

}  // namespace

Server::Server(const Options& options, servekit::ServiceHolder& services, Metrics& metrics)
    : options_(options),
      metrics_(metrics),
      mailMemory_(options.mailMemory),
      endpoints_(options_, services, metrics, mailMemory_),
      context_{options_, endpoints_, metrics_, stopping_, connections_},
      loops_([&] {
        std::vector<std::unique_ptr<net::io_context>> loops;
        for (unsigned i = 0; i < options.threads; ++i) {
          loops.push_back(std::make_unique<net::io_context>(1));  // one thread each
        }
        return loops;
      }()),
      listener_(1),
      acceptor_(listener_),
      acceptPause_(acceptor_.get_executor()) {}

Server::~Server() {
  listener_.stop();
  for (const auto& loop : loops_) loop->stop();
}

net::io_context& Server::NextLoop() {
  net::io_context& loop = *loops_[nextLoop_];
  nextLoop_ = (nextLoop_ + 1) % loops_.size();
  return loop;
}

bool Server::Bind(std::string* error) {
  const std::string where = options_.host + ":" + std::to_string(options_.port);
  boost::system::error_code failed;
  tcp::resolver resolver(listener_);
  const auto found =
      resolver.resolve(options_.host, std::to_string(options_.port),
                       tcp::resolver::passive | tcp::resolver::numeric_service, failed);
  if (!failed && found.empty()) failed = net::error::host_not_found;
  if (!failed) {
    const tcp::endpoint endpoint = found.begin()->endpoint();
    // SO_REUSEADDR lets a restarted daemon bind while old connections linger; SO_REUSEPORT is
    // left out, so a second daemon on a port in use fails to start instead of sharing it.
    acceptor_.open(endpoint.protocol(), failed);
    if (!failed) acceptor_.set_option(tcp::acceptor::reuse_address(true), failed);
    if (!failed) acceptor_.bind(endpoint, failed);
    if (!failed) acceptor_.listen(kListenBacklog, failed);
    if (!failed) port_ = acceptor_.local_endpoint(failed).port();
  }
  if (failed) {
    *error = "cannot listen on " + where + ": " + failed.message();
    return false;
  }
  return true;
}

void Server::Accept() {
  acceptor_.async_accept(NextLoop(), [this](boost::system::error_code error, tcp::socket socket) {
    OnAccept(error, std::move(socket));
  });
}

void Server::OnAccept(boost::system::error_code error, tcp::socket socket) {
  // A connection accepted just before the listener closed is served all the same.
  if (!error) Open(std::move(socket));
  if (error == net::error::operation_aborted || !acceptor_.is_open()) return;
  if (WantsPause(error)) {
    // Said at most once a second: the pause repeats for as long as the shortage lasts.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPauseSaid_ >= std::chrono::seconds(1)) {
      lastPauseSaid_ = now;
      servekit::Log("cannot accept connections now: " + error.message());
    }
    acceptPause_.expires_after(kAcceptPause);
    acceptPause_.async_wait([this](boost::system::error_code waited) {
      if (!waited) Accept();
    });
    return;
  }
  Accept();
}

void Server::Open(tcp::socket socket) {
  if (connections_.size() >= options_.maxConnections) {
    metrics_.CountRequest(Endpoint::kOther, 503, 0);
    return RefuseBusy(socket);
  }
  auto connection = std::make_shared<Connection>(std::move(socket), context_);
  connections_.Add(connection);
  connection->Start();
}

// On stop, connections already complete in the kernel's queue are taken too: their clients
// may have sent a request.
void Server::TakeBacklog() {
  boost::system::error_code error;
  acceptor_.non_blocking(true, error);
  // No more than the kernel's queue held: a flood that goes on does not hold the stop.
  for (int taken = 0; taken < kListenBacklog; ++taken) {
    tcp::socket socket(NextLoop());
    acceptor_.accept(socket, error);
    if (error) break;
    Open(std::move(socket));
  }
  acceptor_.close(error);
  acceptPause_.cancel();
}

bool Server::Run() {
  std::vector<net::executor_work_guard<net::io_context::executor_type>> work;
  for (const auto& loop : loops_) work.push_back(net::make_work_guard(*loop));
  work.push_back(net::make_work_guard(listener_));
  net::dispatch(acceptor_.get_executor(), [this] { Accept(); });
  // A handler that throws ends its request (the connection is dropped), not the daemon.
  const auto run = [](net::io_context& loop) {
    for (;;) {
      try {
        loop.run();
        return;
      } catch (const std::exception& e) {
        servekit::Log(std::string("internal error, connection dropped: ") + e.what());
      }
    }
  };
  std::vector<std::thread> threads;
  // The listener has a thread of its own, so that a long judgement delays no new connection.
  threads.emplace_back([&] { run(listener_); });
  for (const auto& loop : loops_) threads.emplace_back([&run, &loop] { run(*loop); });
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopAsked_.wait(lock, [this] { return stopRequested_; });
  }
  stopping_ = true;
  std::promise<void> taken;
  net::post(acceptor_.get_executor(), [&] {
    TakeBacklog();
    // An accept that completed as the listener closed has its handler queued behind this.
    net::post(acceptor_.get_executor(), [&] { taken.set_value(); });
  });
  taken.get_future().wait();
  connections_.StopAll();
  const auto limit =
      std::chrono::seconds(options_.readTimeout + options_.writeTimeout) + kDrainMargin;
  if (!connections_.WaitEmpty(std::chrono::steady_clock::now() + limit)) {
    servekit::Log("stopping: " + std::to_string(connections_.size()) +
                  " connections did not finish in time and are closed");
  }
  work.clear();
  listener_.stop();
  for (const auto& loop : loops_) loop->stop();
  for (std::thread& thread : threads) thread.join();
  return true;
}

void Server::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
  }
  stopAsked_.notify_all();
}

}  // namespace pelmix::pelmixd
