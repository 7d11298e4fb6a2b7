// pelmixd's HTTP front: one event loop per worker thread, each connection on one of them in
// turn, and the listener on a thread of its own. Connections wait for their requests and receive
// their bodies without holding a thread; a thread is busy only while it parses, judges or answers.
// A connection stays on its thread, so its steps are never handed from one thread to another (each
// hand-off costs a wake-up, measured at 0.4 ms a request). Open connections are limited, and those
// past the limit are refused at once.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/pelmixd/connection.h"
#include "tools/pelmixd/endpoints.h"
#include "tools/pelmixd/metrics.h"
#include "tools/pelmixd/options.h"
#include "tools/servekit/service_holder.h"

namespace pelmix::pelmixd {

// Connections the kernel may hold for us before they are accepted.
inline constexpr int kListenBacklog = 1024;
// After a failed accept for want of file descriptors or memory, the listener rests this long.
inline constexpr std::chrono::milliseconds kAcceptPause{100};
// What a refused connection already sent that is read (without waiting) before it is closed.
inline constexpr std::size_t kBusyDrainBytes = 64 * 1024;
// On stop, how long past the longest a request may take (read and write timeouts) the daemon
// waits for its connections before it closes them.
inline constexpr std::chrono::seconds kDrainMargin{5};

class Server {
 public:
  Server(const Options& options, servekit::ServiceHolder& services, Metrics& metrics);
  ~Server();

  // Binds the listening socket; returns false and fills `error` when it cannot.
  bool Bind(std::string* error);
  int Port() const { return port_; }
  // Serves until Stop(); requests already accepted are answered before it returns.
  bool Run();
  // From any thread.
  void Stop();

 private:
  void Accept();
  void OnAccept(boost::system::error_code error, boost::asio::ip::tcp::socket socket);
  void Open(boost::asio::ip::tcp::socket socket);
  void TakeBacklog();
  // The loop for the next connection, in turn.
  boost::asio::io_context& NextLoop();

  const Options options_;
  Metrics& metrics_;
  MemoryBudget mailMemory_;
  Endpoints endpoints_;
  ConnectionSet connections_;
  std::atomic<bool> stopping_{false};
  ConnectionContext context_;

  std::mutex mutex_;
  std::condition_variable stopAsked_;
  bool stopRequested_ = false;

  // Last: connections (in the loops' handlers) go before what they refer to.
  std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
  std::size_t nextLoop_ = 0;          // used on the listener's loop only
  boost::asio::io_context listener_;  // the acceptor's, on a thread of its own
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer acceptPause_;
  std::chrono::steady_clock::time_point lastPauseSaid_;
  int port_ = -1;
};

}  // namespace pelmix::pelmixd
