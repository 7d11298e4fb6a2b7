// The skeleton every long-running host shares: signals taken by one thread of ours, SIGHUP
// loading the knowledge base again (a broken file leaves the old one serving), SIGTERM and
// SIGINT stopping the host.
//
// BlockSignals() runs before any thread starts, so every thread (a server's workers, a
// library's own threads) inherits a mask with SIGHUP, SIGTERM and SIGINT blocked; the only
// takers of those signals are then threads that sigwait for them. Which thread gets a signal
// sent to the process never depends on the kernel's choice among threads.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

#include "tools/servekit/service_holder.h"

namespace pelmix::servekit {

// Blocks SIGHUP, SIGTERM and SIGINT in the calling thread. A peer that hangs up must not kill
// the process, so SIGPIPE is ignored.
void BlockSignals();

// Loads the knowledge base of `serving` again and logs the outcome; the module's lines traced
// outside any request (an old service going away) are dropped. Returns whether the new
// knowledge base is now served.
bool Reload(ServingHost& serving);

// A thread that runs `reload` for every SIGHUP and, when `stop` is given, runs it once for
// the first SIGTERM or SIGINT and ends. Without `stop` those two are left to someone else
// (libmilter's own signal thread). Stop() or the destructor end the thread.
class SignalThread {
 public:
  SignalThread(std::function<void()> reload, std::function<void()> stop);
  ~SignalThread();
  SignalThread(const SignalThread&) = delete;
  SignalThread& operator=(const SignalThread&) = delete;

  void Stop();

 private:
  std::function<void()> reload_;
  std::function<void()> stop_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

}  // namespace pelmix::servekit
