// libmilter runs a thread of its own that sigwait()s for SIGHUP, SIGTERM and SIGINT and stops
// the milter on any of them; here SIGHUP means "load the knowledge base again" instead. The
// binary is linked with --wrap=sigwait against a static libmilter, and this wrapper takes
// SIGHUP out of every set libmilter waits for, so its thread never receives one: the reload
// thread (servekit's SignalThread) is the only taker.
#include <signal.h>

extern "C" int __real_sigwait(const sigset_t* set, int* sig);

// libmilter's signal thread (and nothing else linked statically) calls this for sigwait.
extern "C" int __wrap_sigwait(const sigset_t* set, int* sig) {
  sigset_t without = *set;
  sigdelset(&without, SIGHUP);
  return __real_sigwait(&without, sig);
}
