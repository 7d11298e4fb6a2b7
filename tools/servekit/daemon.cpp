/*
 * Runs a host's signal handling: once BlockSignals has masked the signals, one SignalThread waits
 * for them, turning SIGHUP into a reload and SIGTERM or SIGINT into a stop. Reload loads the
 * knowledge base again through the service holder and logs what became of it.
 */
#include "tools/servekit/daemon.h"

#include <pthread.h>

#include "host/tracer.h"
#include "tools/servekit/log.h"

namespace pelmix::servekit {

void BlockSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&set, signal);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

bool Reload(ServingHost& serving) {
  const std::optional<hostkit::LoadFailure> failure = serving.services->Load();
  serving.host->Host().tracer->Clear();
  if (failure) {
    std::string line =
        "reload failed, still serving the previous knowledge base: " + failure->message;
    for (const std::string& moduleLine : failure->moduleLines) line += ": " + moduleLine;
    Log(line);
    return false;
  }
  Log("reloaded " + serving.kbPath + ", stamp " +
      std::to_string(serving.services->Current()->dbstamp));
  return true;
}

SignalThread::SignalThread(std::function<void()> reload, std::function<void()> stop)
    : reload_(std::move(reload)), stop_(std::move(stop)) {
  thread_ = std::thread([this] {
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGHUP);
    if (stop_) {
      sigaddset(&wanted, SIGTERM);
      sigaddset(&wanted, SIGINT);
    }
    for (;;) {
      // sigwaitinfo takes these signals only because they are blocked in this thread, a mask
      // inherited from BlockSignals.
      const int signal = sigwaitinfo(&wanted, nullptr);
      if (signal < 0) continue;  // EINTR
      // Checked first, so that the SIGHUP Stop() sends to wake this thread ends it instead of
      // running a reload.
      if (stopping_) return;
      if (signal == SIGHUP) {
        reload_();
        continue;
      }
      // Only reached for SIGTERM or SIGINT, which are waited for only when stop_ was given.
      stop_();
      return;
    }
  });
}

void SignalThread::Stop() {
  // After a first Stop the thread is joined and no longer joinable, so the destructor's call does
  // nothing.
  if (!thread_.joinable()) return;
  stopping_ = true;
  pthread_kill(thread_.native_handle(), SIGHUP);  // to this thread only
  thread_.join();
}

SignalThread::~SignalThread() { Stop(); }

}  // namespace pelmix::servekit
