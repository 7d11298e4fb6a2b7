// The milter itself: libmilter's callbacks over one connection after another, each message
// collected, judged at its end on the service current when it ended, and answered.
#pragma once

#include <cstddef>
#include <string>

#include "tools/pelmix-milter/options.h"
#include "tools/servekit/service_holder.h"

namespace pelmix::milter {

// The largest protocol command libmilter takes from the MTA, a header field above all. Past
// libmilter's default (64 KB) it drops the session unseen, and the MTA applies its default
// action to a message nobody judged; Postfix passes header fields of up to 100 KB
// (header_size_limit), Sendmail of up to 32 KB. Past this one the session is still dropped.
inline constexpr std::size_t kMaxCommandBytes = 1024 * 1024 - 1;

// Registers the callbacks and opens the socket (an old unix socket file is replaced). Returns
// an empty string or why it failed. `services` and `options` must outlive Serve().
std::string Prepare(const Options& options, const servekit::ServiceHolder& services);

// libmilter's loop: returns when it is stopped (SIGTERM: true) or failed (false).
bool Serve();

}  // namespace pelmix::milter
