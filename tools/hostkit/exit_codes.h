// The exit statuses of every pelmix program (the CLI's commands, pelmixd, pelmix-milter),
// declared once so that a script reads the same number the same way from each of them.
#pragma once

namespace pelmix::hostkit {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;   // the input or the question was bad; a daemon failed
inline constexpr int kExitModule = 2;    // the module or the service (a daemon: its socket) failed
inline constexpr int kExitPhishing = 3;  // some input was judged phishing (and nothing failed)
inline constexpr int kExitUsage = 64;    // the command line was bad

}  // namespace pelmix::hostkit
